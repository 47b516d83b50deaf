/*
 * Tests CWNHttpDownload against a local ScriptedServer that plays scripted HTTP replies. Each test
 * starts a download, pumps this thread's messages until RecordingSink has seen a finished or
 * failed notice, and then checks the recorded notices, error codes and files. RecordingSink stores
 * each notice with the thread it arrived on, and it can move the downloaded file from inside
 * OnDownloadFinished. The cases cover a success with a narrowed mask, a redirect, a table of
 * failures, refused address forms and the silence after a cancel.
 */
#include <winsock2.h>

#include "services/sso/httpdownload/WNHttpDownload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "framework/testing/PumpMessages.h"
#include "network/testing/ScriptedServer.h"

namespace {

using lumo_test::ScriptedPeer;
using lumo_test::ScriptedServer;

// Builds a raw reply whose Content-Length matches the body; Response(404, "Not Found", "none")
// gives "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone", and each header in extra must
// end in "\r\n".
std::string Response(int status, const std::string& reason, const std::string& body,
                     const std::string& extra = std::string()) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "\r\n" + body;
}

struct Seen {
  std::string kind;
  DWORD error = 0;
  // Records GetCurrentThreadId so the tests can check that notices arrive on the thread that
  // created the downloader.
  DWORD thread = 0;
  std::wstring text;
};

class RecordingSink : public CWNHttpDownloadSink {
 public:
  void OnDownloadConnecting(CWNHttpDownload*) override { Add("connecting"); }
  void OnDownloadConnected(CWNHttpDownload*) override { Add("connected"); }
  void OnDownloadStarted(CWNHttpDownload*, uint64_t) override { Add("started"); }
  void OnDownloadProgress(CWNHttpDownload*, uint64_t, uint64_t) override { Add("progress"); }
  void OnDownloadRedirected(CWNHttpDownload*, const wchar_t* url) override { Add("redirected", 0, url); }
  void OnDownloadFinished(CWNHttpDownload* download, DWORD error) override {
    Add("finished", error);
    // The path is read before moving, because a successful MoveDownloadFile clears it; only a
    // complete body (error 0) is moved.
    downloaded = download->GetDownloadedFilePath();
    if (move_to.empty() || error != 0) return;
    moved = download->MoveDownloadFile(move_to.c_str(), TRUE) != FALSE;
  }
  void OnDownloadFailed(CWNHttpDownload*, DWORD error) override { Add("failed", error); }

  // True once any end notice arrived, whether finished or failed.
  bool Ended() const {
    for (const Seen& s : seen) {
      if (s.kind == "finished" || s.kind == "failed") return true;
    }
    return false;
  }
  const Seen& Last() const { return seen.back(); }
  bool Has(const std::string& kind) const {
    for (const Seen& s : seen) {
      if (s.kind == kind) return true;
    }
    return false;
  }

  std::vector<Seen> seen;
  std::wstring downloaded;
  std::wstring move_to;
  bool moved = false;

 private:
  void Add(const std::string& kind, DWORD error = 0, const wchar_t* text = nullptr) {
    Seen s;
    s.kind = kind;
    s.error = error;
    s.thread = GetCurrentThreadId();
    if (text) s.text = text;
    seen.push_back(s);
  }
};

std::wstring Url(const ScriptedServer& server, const std::string& path) {
  // The path is widened byte by byte, so it must be ASCII.
  return L"http://127.0.0.1:" + std::to_wstring(server.port()) + std::wstring(path.begin(), path.end());
}

TEST(WNHttpDownloadTest, AFetchedFileIsMovedIntoPlaceFromTheSink) {
  // At 200 KiB the body crosses the 64 KiB progress step, so progress notices come before the end
  // as well as at it.
  const std::string body(200 * 1024, 'f');
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    std::string head, request_body;
    if (peer.ReadHttpRequest(&head, &request_body)) peer.Write(Response(200, "OK", body));
  });
  ScopedTempDir temp;
  CWNHttpDownload download;
  RecordingSink sink;
  sink.move_to = temp.Child(L"face.png");
  download.SetUIInterface(&sink);
  download.SetEventMask(40);
  ASSERT_TRUE(download.Download(Url(server, "/face/10001.png").c_str(), 0, 0, 0));
  // job_ is still set, so a second URL is refused while the first runs.
  EXPECT_FALSE(download.Download(Url(server, "/again").c_str(), 0, 0, 0));  // one at a time
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink.Ended(); }));
  EXPECT_EQ("finished", sink.Last().kind);
  EXPECT_EQ(0u, sink.Last().error);
  for (const Seen& s : sink.seen) EXPECT_EQ(GetCurrentThreadId(), s.thread) << s.kind;
  // Mask 40: progress and the completion only.
  EXPECT_TRUE(sink.Has("progress"));
  EXPECT_FALSE(sink.Has("connecting") || sink.Has("connected") || sink.Has("started"));
  EXPECT_TRUE(sink.moved);
  EXPECT_EQ(body, ScopedTempDir::ReadText(temp.Child(L"face.png")));
  // After the move the temporary file is gone and the downloader no longer names it.
  EXPECT_FALSE(ScopedTempDir::Exists(sink.downloaded));
  EXPECT_TRUE(download.GetDownloadedFilePath().empty());
}

TEST(WNHttpDownloadTest, RedirectsAreFollowed) {
  // Read by the handler by reference and filled in after the server is made, before Download sends
  // any request.
  uint16_t port = 0;
  ScriptedServer server([&](ScriptedPeer& peer, int index) {
    std::string head, body;
    if (!peer.ReadHttpRequest(&head, &body)) return;
    // The first connection gets a 302 to /there; the second answers "arrived" only if its request
    // line targets /there.
    if (index == 0) {
      peer.Write(Response(302, "Found", "", "Location: http://127.0.0.1:" + std::to_string(port) + "/there\r\n"));
    } else {
      peer.Write(Response(200, "OK", head.find("GET /there ") == 0 ? "arrived" : "lost"));
    }
  });
  port = server.port();
  CWNHttpDownload download;
  RecordingSink sink;
  download.SetUIInterface(&sink);
  ASSERT_TRUE(download.Download(Url(server, "/here").c_str(), 0, 0, 0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink.Ended(); }));
  ASSERT_EQ("finished", sink.Last().kind);
  EXPECT_TRUE(sink.Has("connecting") && sink.Has("connected") && sink.Has("started"));
  bool redirected = false;
  // The redirect notice carries the absolute Location URL, widened to match Url(server, "/there").
  for (const Seen& s : sink.seen) redirected = redirected || (s.kind == "redirected" && s.text == Url(server, "/there"));
  EXPECT_TRUE(redirected);
  EXPECT_EQ("arrived", ScopedTempDir::ReadText(sink.downloaded));
}

TEST(WNHttpDownloadTest, FailuresEndInTheirNotice) {
  const struct {
    const char* name;
    std::string reply;
    uint64_t max_bytes;
    const char* kind;
    DWORD error;
  } cases[] = {
      {"not found", Response(404, "Not Found", "none"), 1 << 20, "finished", 404},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part", 1 << 20, "failed",
       kDownloadErrorNetwork},
      {"too large", Response(200, "OK", std::string(2048, 'x')), 1024, "failed", kDownloadErrorTooLarge},
      {"too large without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(2048, 'x'), 1024,
       "failed", kDownloadErrorTooLarge},
  };
  // A fresh server and downloader per case, so no state crosses cases; no case may leave a
  // downloaded file to move.
  for (const auto& c : cases) {
    ScriptedServer server([&](ScriptedPeer& peer, int) {
      std::string head, body;
      if (peer.ReadHttpRequest(&head, &body)) peer.Write(c.reply);
    });
    CWNHttpDownload download;
    download.SetMaxBytes(c.max_bytes);
    RecordingSink sink;
    download.SetUIInterface(&sink);
    ASSERT_TRUE(download.Download(Url(server, "/f").c_str(), 0, 0, 0)) << c.name;
    ASSERT_TRUE(PumpMessagesUntil([&] { return sink.Ended(); })) << c.name;
    EXPECT_EQ(c.kind, sink.Last().kind) << c.name;
    EXPECT_EQ(c.error, sink.Last().error) << c.name;
    EXPECT_TRUE(download.GetDownloadedFilePath().empty()) << c.name;
    EXPECT_FALSE(download.MoveDownloadFile(L"C:\\nowhere.png", TRUE)) << c.name;
  }
  CWNHttpDownload download;
  RecordingSink sink;
  download.SetUIInterface(&sink);
  // Assumes nothing listens on loopback port 1, so the connection fails and ends with
  // kDownloadErrorNetwork.
  ASSERT_TRUE(download.Download(L"http://127.0.0.1:1/x", 0, 0, 0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink.Ended(); }));
  EXPECT_EQ("failed", sink.Last().kind);
  EXPECT_EQ(DWORD(kDownloadErrorNetwork), sink.Last().error);
}

TEST(WNHttpDownloadTest, OnlyHttpAddressesStart) {
  CWNHttpDownload download;
  for (const wchar_t* url : {L"https://127.0.0.1/x", L"ftp://host/x", L"C:\\file.png", L"http://", L""}) {
    // Each is refused by Download itself, so no thread starts and no notice is ever posted.
    EXPECT_FALSE(download.Download(url, 0, 0, 0)) << url;
  }
  EXPECT_FALSE(download.Download(nullptr, 0, 0, 0));
}

TEST(WNHttpDownloadTest, ACancelledDownloadSaysNothingMore) {
  // Manual-reset events: cancelled holds the server's reply until after CancelDownload, and served
  // is set only once the handler has finished, after WaitForClose when it replied.
  HANDLE cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE served = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    std::string head, body;
    if (peer.ReadHttpRequest(&head, &body) && WaitForSingleObject(cancelled, 10000) == WAIT_OBJECT_0) {
      peer.Write(Response(200, "OK", "late"));
      peer.WaitForClose();
    }
    SetEvent(served);
  });
  CWNHttpDownload download;
  RecordingSink sink;
  download.SetUIInterface(&sink);
  download.SetEventMask(kNoticeCompletion);
  ASSERT_TRUE(download.Download(Url(server, "/slow").c_str(), 0, 0, 0));
  download.CancelDownload();
  SetEvent(cancelled);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(served, 10000));
  // Anything the worker queued before seeing the cancel is delivered here and dropped, because it
  // no longer matches job_.
  PumpPendingMessages();
  EXPECT_TRUE(sink.seen.empty());
  // A new download may start at once.
  EXPECT_TRUE(download.Download(L"http://127.0.0.1:1/x", 0, 0, 0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink.Ended(); }));
  CloseHandle(cancelled);
  CloseHandle(served);
}

}  // namespace
