// The transfer manager with our two engines (installed and registered as the product finds
// them) against the content endpoints of a scripted loopback server.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Util/HexText.h"
#include "transfer/DiskTransferMgr.h"
#include "transfer/testing/EngineInstall.h"
#include "transfer/testing/FakeContentServer.h"
#include "transfer/testing/TransferWaiters.h"

namespace DiskTransfer {
namespace {
namespace transfer_engines_test {

using namespace testing;

constexpr size_t kMiB = 1024 * 1024;

class TransferEnginesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_ = new ScopedEngineInstall(); }
  static void TearDownTestSuite() {
    delete install_;
    install_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(install_->ok()) << install_->error();
    ASSERT_TRUE(server_.Start());
    StartManager();
    ASSERT_TRUE(mgr_->Uploads()->HasEngine());
  }
  void TearDown() override { mgr_.reset(); }

  void StartManager() {
    TransferMgrOptions options;
    options.speedIntervalMs = 10;
    mgr_ = std::make_unique<CDiskTransferMgr>(options);
    mgr_->Start();
  }

  int StartUpload(const std::string& key, const std::string& sha, const std::wstring& path, uint64_t size,
                  UploadWaiter* cb, int* index, bool resume = false) {
    std::wstring k(key.begin(), key.end()), s(sha.begin(), sha.end());
    uint32_t lo = static_cast<uint32_t>(size), hi = static_cast<uint32_t>(size >> 32);
    if (resume) return mgr_->ResumeUpload(L"127.0.0.1", server_.port(), k, s, L"dov", path, 0, index, lo, hi, cb);
    return mgr_->StartUpload(L"127.0.0.1", server_.port(), k, s, L"dov", path, index, lo, hi, cb);
  }

  DownTask Task(const std::string& key, const std::string& cookie, const std::string& sha, uint64_t size) {
    DownTask t;
    t.localPath = temp_.File(L"AB_0102");
    t.url = L"http://127.0.0.1:" + std::to_wstring(server_.port()) + L"/dov_handler/" +
            std::wstring(key.begin(), key.end()) + L"/file.txt";
    t.cookie = std::wstring(cookie.begin(), cookie.end());
    t.sha1Hex = std::wstring(sha.begin(), sha.end());
    t.fileSize = size;
    return t;
  }

  // Uploads `content` under `key` and checks that the server holds exactly it. From memory, the
  // bytes handed over are overwritten as soon as the start returned: the upload has its own.
  void UploadWhole(const std::string& key, const std::string& content, bool fromMemory = false,
                   bool resume = false) {
    const std::string sha = Sha1Hex(content);
    server_.AddUploadKey(key, content.size(), sha);
    UploadWaiter cb;
    int index = 0;
    if (fromMemory) {
      std::string body = content;
      const std::wstring k(key.begin(), key.end()), s(sha.begin(), sha.end());
      ASSERT_EQ(0, mgr_->StartUploadFromMemory(L"127.0.0.1", server_.port(), k, s, L"dov", body.data(),
                                               static_cast<uint32_t>(body.size()), resume ? 1 : 0, &index, &cb));
      body.assign(body.size(), 'x');
    } else {
      const std::wstring path = temp_.File(L"up_" + std::wstring(key.begin(), key.end()));
      ASSERT_TRUE(WriteFileBytes(path, content));
      ASSERT_EQ(0, StartUpload(key, sha, path, content.size(), &cb, &index, resume));
    }
    ASSERT_TRUE(cb.WaitComplete()) << key;
    EXPECT_EQ(6, cb.error) << key;
    EXPECT_TRUE(server_.Complete(key)) << key;
    EXPECT_TRUE(server_.Held(key) == content) << key << ": " << server_.Held(key).size() << " bytes held";
    int code = 0;
    mgr_->StopUpload(index, &code);
  }
  // Downloads `content` served under `key` (the first `have` bytes already on disk) and checks
  // that the digest passed and the file holds exactly it.
  void DownloadWhole(const std::string& key, const std::string& content, size_t have = 0) {
    server_.AddDownload(key, "c=" + key, content);
    DownTask task = Task(key, "c=" + key, Sha1Hex(content), content.size());
    task.localPath = temp_.File(L"down_" + std::wstring(key.begin(), key.end()));
    if (have > 0) {
      ASSERT_TRUE(WriteFileBytes(task.localPath, content.substr(0, have)));
    }
    DownloadWaiter cb;
    int id = 0;
    ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb)) << key;
    ASSERT_TRUE(cb.WaitComplete()) << key;
    EXPECT_EQ(2, cb.result) << key;
    std::string got;
    ASSERT_TRUE(ReadFileBytes(task.localPath, &got)) << key;
    EXPECT_TRUE(got == content) << key << ": " << got.size() << " bytes of " << content.size();
    // The digest taken as the bytes arrived is handed on: of the whole file, a kept part included.
    EXPECT_EQ(1, cb.digests) << key;
    EXPECT_EQ(content.size(), cb.digestSize) << key;
    EXPECT_EQ(Sha1Hex(content),
              BytesToHexA(reinterpret_cast<const uint8_t*>(cb.digestSha1.data()), cb.digestSha1.size()))
        << key;
    mgr_->StopDownload(id);
  }

  static ScopedEngineInstall* install_;
  ScopedTempFolder temp_;
  FakeContentServer server_;
  std::unique_ptr<CDiskTransferMgr> mgr_;
};

ScopedEngineInstall* TransferEnginesTest::install_ = nullptr;

TEST_F(TransferEnginesTest, UploadsFiveMiBWithProgress) {
  const std::string content = PatternBytes(5 * kMiB + 123, 1);
  const std::string sha = Sha1Hex(content);
  const std::wstring path = temp_.File(L"up.bin");
  ASSERT_TRUE(WriteFileBytes(path, content));
  server_.AddUploadKey("00112233AABB", content.size(), sha);

  UploadWaiter cb;
  // The last chunk waits until the caller has seen progress, so progress is always seen.
  server_.OnRequest([&](const HttpRequest& r) {
    if (r.method == "PUT" && r.target.find("offset=" + std::to_string(5 * kMiB)) != std::string::npos) {
      cb.WaitProgress();
    }
  });
  int index = 0;
  ASSERT_EQ(0, StartUpload("00112233AABB", sha, path, content.size(), &cb, &index));
  EXPECT_EQ(index, cb.m_nUploadIndex);
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(1, cb.completions);
  EXPECT_EQ(6, cb.error);
  EXPECT_EQ(0, cb.serviceError);
  EXPECT_EQ(content.size(), cb.done);
  EXPECT_GT(cb.progress, 0);
  EXPECT_TRUE(server_.Complete("00112233AABB"));
  EXPECT_EQ(sha, Sha1Hex(server_.Held("00112233AABB")));
}

TEST_F(TransferEnginesTest, StoppedUploadResumesFromTheServersOffset) {
  const std::string content = PatternBytes(4 * kMiB + 7, 2);
  const std::string sha = Sha1Hex(content);
  const std::wstring path = temp_.File(L"resume.bin");
  ASSERT_TRUE(WriteFileBytes(path, content));
  server_.AddUploadKey("CAFE", content.size(), sha);

  std::mutex lock;
  std::condition_variable cv;
  bool reached = false, stopped = false;
  server_.OnRequest([&](const HttpRequest& r) {
    if (r.method == "PUT" && r.target.find("offset=" + std::to_string(2 * kMiB)) != std::string::npos) {
      std::unique_lock<std::mutex> hold(lock);
      if (stopped) return;
      reached = true;
      cv.notify_all();
      cv.wait_for(hold, kTransferWaitLimit, [&] { return stopped; });
    }
  });
  UploadWaiter first;
  int index = 0, code = 0;
  ASSERT_EQ(0, StartUpload("CAFE", sha, path, content.size(), &first, &index));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(cv.wait_for(hold, kTransferWaitLimit, [&] { return reached; }));
  }
  EXPECT_EQ(0, mgr_->StopUpload(index, &code));
  {
    std::lock_guard<std::mutex> hold(lock);
    stopped = true;
    cv.notify_all();
  }
  // The stopped engine holds at most the chunk that was in flight.
  size_t requestsBefore = server_.Targets().size();
  UploadWaiter second;
  int index2 = 0;
  ASSERT_EQ(0, StartUpload("CAFE", sha, path, content.size(), &second, &index2, true));
  ASSERT_TRUE(second.WaitComplete());
  EXPECT_EQ(6, second.error);
  EXPECT_EQ(0, first.completions);  // stopped: the first callback hears nothing more
  EXPECT_EQ(sha, Sha1Hex(server_.Held("CAFE")));

  std::vector<std::string> targets = server_.Targets();
  bool sawOffsetQuery = false;
  for (size_t i = requestsBefore; i < targets.size(); ++i) {
    if (targets[i] == "GET /dov_upload/CAFE") sawOffsetQuery = true;
    EXPECT_EQ(std::string::npos, targets[i].find("offset=0")) << targets[i];
    EXPECT_EQ(std::string::npos, targets[i].find("offset=" + std::to_string(kMiB) + " ")) << targets[i];
  }
  EXPECT_TRUE(sawOffsetQuery);
}

TEST_F(TransferEnginesTest, UploadFailuresReachTheCallbackMapped) {
  const std::string content = PatternBytes(300000, 3);
  const std::string sha = Sha1Hex(content);
  const std::wstring path = temp_.File(L"f.bin");
  ASSERT_TRUE(WriteFileBytes(path, content));
  const std::string otherSha = Sha1Hex("something else");
  server_.AddUploadKey("01", content.size(), sha);
  server_.AddUploadKey("02", content.size(), otherSha);
  const struct {
    const char* key;
    std::string sha;
    std::wstring path;
    int error;
    int serviceError;
  } cases[] = {
      {"0F", sha, path, 12, 30102},                        // unknown upload key
      {"02", otherSha, path, 13, 30112},                   // content differs from the bound SHA-1
      {"01", sha, temp_.File(L"missing.bin"), 9, 3},       // no local file
  };
  for (const auto& c : cases) {
    UploadWaiter cb;
    int index = 0;
    ASSERT_EQ(0, StartUpload(c.key, c.sha, c.path, content.size(), &cb, &index)) << c.key;
    ASSERT_TRUE(cb.WaitComplete()) << c.key;
    EXPECT_EQ(c.error, cb.error) << c.key;
    EXPECT_EQ(c.serviceError, cb.serviceError) << c.key;
    EXPECT_EQ(1, cb.completions) << c.key;
  }
  // Arguments the engine refuses outright fail the slot and register nothing.
  UploadWaiter cb;
  int index = 0;
  EXPECT_EQ(1, StartUpload("not hex", sha, path, content.size(), &cb, &index));
  EXPECT_EQ(1, StartUpload("01", "short", path, content.size(), &cb, &index));
}

TEST_F(TransferEnginesTest, UploadToAClosedPortFailsAsNetworkError) {
  ScriptedHttpServer closed([](const HttpRequest&) { return HttpReply(); });
  ASSERT_TRUE(closed.Start());
  uint16_t port = closed.port();
  closed.Stop();
  const std::wstring path = temp_.File(L"n.bin");
  ASSERT_TRUE(WriteFileBytes(path, "abc"));
  UploadWaiter cb;
  int index = 0;
  ASSERT_EQ(0, mgr_->StartUpload(L"127.0.0.1", port, L"01", std::wstring(40, L'A'), L"d", path, &index, 3, 0, &cb));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(7, cb.error);
}

TEST_F(TransferEnginesTest, DownloadsWithCookieAndChecksTheDigest) {
  const std::string content = PatternBytes(3 * kMiB + 11, 4);
  const std::string sha = Sha1Hex(content);
  server_.AddDownload("ABCD", "dovcookie=77AA", content);
  DownTask task = Task("ABCD", "dovcookie=77AA", sha, content.size());
  DownloadWaiter cb;
  int id = 0;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
  EXPECT_EQ(id, cb.m_nDownTaskId);
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(2, cb.result);
  EXPECT_EQ(content.size(), cb.size);
  EXPECT_EQ(task.localPath, cb.path);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(task.localPath, &got));
  EXPECT_EQ(sha, Sha1Hex(got));
  EXPECT_EQ(0, mgr_->StopDownload(id));  // what the engine does after every download
}

TEST_F(TransferEnginesTest, DownloadContinuesAShorterFile) {
  const std::string content = PatternBytes(2 * kMiB, 5);
  server_.AddDownload("BEEF", "c=1", content);
  DownTask task = Task("BEEF", "c=1", Sha1Hex(content), content.size());
  ASSERT_TRUE(WriteFileBytes(task.localPath, content.substr(0, 1000)));
  std::mutex lock;
  std::string range;
  server_.OnRequest([&](const HttpRequest& r) {
    std::lock_guard<std::mutex> hold(lock);
    range = r.Header("range");
  });
  DownloadWaiter cb;
  int id = 0;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(2, cb.result);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(task.localPath, &got));
  EXPECT_TRUE(got == content);
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ("bytes=1000-", range);
}

// A file at least as long as the download is not continued: the download starts afresh, and
// nothing of the old file's tail is left behind the new content.
TEST_F(TransferEnginesTest, AFreshStartLeavesNothingOfALongerFileThatWasThere) {
  const std::string content = PatternBytes(2 * kMiB + 5, 8);
  server_.AddDownload("F00D", "c=1", content);
  DownTask task = Task("F00D", "c=1", Sha1Hex(content), content.size());
  ASSERT_TRUE(WriteFileBytes(task.localPath, std::string(content.size() + 4096, 'x')));
  DownloadWaiter cb;
  int id = 0;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(2, cb.result);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(task.localPath, &got));
  EXPECT_TRUE(got == content);
  mgr_->StopDownload(id);
}

// A continued download whose answer announces a length that would wrap the total around fails
// as an HTTP error: no size is reported and the part already there stays as it was.
TEST_F(TransferEnginesTest, AnAnnouncedLengthThatWouldWrapTheTotalFails) {
  ScriptedHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.raw = "HTTP/1.1 206 Partial Content\r\nContent-Length: 18446744073709551615\r\n\r\nxyz";
    return reply;
  });
  ASSERT_TRUE(server.Start());
  DownTask task = Task("CAFE", "c=1", std::string(40, 'A'), 5000);
  task.url = L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/dov_handler/CAFE/file.txt";
  const std::string part(1000, 'p');
  ASSERT_TRUE(WriteFileBytes(task.localPath, part));
  DownloadWaiter cb;
  int id = 0;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(3, cb.result);
  EXPECT_EQ(0u, cb.size);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(task.localPath, &got));
  EXPECT_TRUE(got == part);
  mgr_->StopDownload(id);
}

TEST_F(TransferEnginesTest, DownloadFailuresReachTheCallbackMapped) {
  const std::string content = PatternBytes(100000, 6);
  server_.AddDownload("AA01", "dovcookie=good", content);
  const struct {
    const char* key;
    const char* cookie;
    std::string sha;
    int result;
  } cases[] = {
      {"AA01", "dovcookie=bad", Sha1Hex(content), 5},  // refused by the server (cookie)
      {"AA02", "dovcookie=good", Sha1Hex(content), 5},  // unknown key
      {"AA01", "dovcookie=good", Sha1Hex("other"), 4},  // wrong content digest
  };
  for (const auto& c : cases) {
    DownTask task = Task(c.key, c.cookie, c.sha, content.size());
    DownloadWaiter cb;
    int id = 0;
    ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb)) << c.key;
    ASSERT_TRUE(cb.WaitComplete()) << c.key;
    EXPECT_EQ(c.result, cb.result) << c.key << " " << c.cookie;
    EXPECT_EQ(0, cb.digests) << c.key;
    mgr_->StopDownload(id);
    // Content that fails its digest is not left behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(task.localPath.c_str())) << c.key;
  }
}

// A run of files goes over one kept connection each way, not over a connection per file.
TEST_F(TransferEnginesTest, SmallFilesShareOneKeptConnectionEachWay) {
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(DownloadWhole("D" + n, PatternBytes(4096, 10 + i)));
    ASSERT_NO_FATAL_FAILURE(UploadWhole("A" + n, PatternBytes(4096, 20 + i)));
  }
  EXPECT_EQ(2u, server_.Connections());
}

// A server may end a kept connection while it waits for the next file; that file then goes
// over a new connection instead of failing.
TEST_F(TransferEnginesTest, AConnectionTheServerClosedBetweenTwoFilesIsReplaced) {
  server_.ShapeReplies(true, {});
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_NO_FATAL_FAILURE(DownloadWhole("D" + n, PatternBytes(5000 + i, 30 + i)));
    ASSERT_NO_FATAL_FAILURE(UploadWhole("A" + n, PatternBytes(5000 + i, 40 + i)));
  }
}

// A thread's buffers are kept from one file to the next: a file shorter than the one before
// gets its own bytes only, never the tail of the other's, in the whole-body and the block ways.
TEST_F(TransferEnginesTest, AKeptBufferNeverLeaksOneFilesBytesIntoTheNext) {
  const size_t sizes[] = {kMiB + kMiB / 2, 10, kMiB, 3, 2 * kMiB + 5, kMiB + 1, 7};
  int n = 0;
  for (size_t size : sizes) {
    const std::string key = "B" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(DownloadWhole(key, PatternBytes(size, 50 + n)));
    ASSERT_NO_FATAL_FAILURE(UploadWhole(key, PatternBytes(size, 60 + n)));
  }
}

// A content handed over in memory goes up as the same file would, in one piece or in chunks, as
// a start or as a resume that asks the server what it holds first.
TEST_F(TransferEnginesTest, AContentInMemoryGoesUpAsAFileWould) {
  const struct {
    size_t size;
    bool resume;
  } cases[] = {{1, false}, {4096, false}, {kMiB, false}, {kMiB + 3, false}, {5000, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string key = "E" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(UploadWhole(key, PatternBytes(c.size, 90 + n), true, c.resume)) << c.size;
  }
  bool asked = false;
  for (const std::string& target : server_.Targets()) asked = asked || target == "GET /dov_upload/E4";
  EXPECT_TRUE(asked) << "the resume asked the server what it holds";
  EXPECT_EQ(1u, server_.Connections());
}

// The digest is taken as the bytes arrive, however the network cuts them: bodies split at odd
// places, around the size read whole and across the blocks of a longer body, and a continued
// download whose first part is already on disk.
TEST_F(TransferEnginesTest, DigestsMatchForBodiesSplitAtOddBoundaries) {
  const struct {
    size_t size;
    std::vector<size_t> pieces;  // of the reply, its head included; the last one repeats
    size_t have;
  } cases[] = {
      {4097, {1, 7, 4093, 3000}, 0},
      {kMiB, {333, 65537, 131071}, 0},
      {kMiB + 1, {kMiB - 100, 99, 1, 4096}, 0},
      {2 * kMiB + 3, {kMiB + 17, 12345, 500000}, 0},
      {kMiB + 4099, {4099, 511, 300001}, 1000},
  };
  int n = 0;
  for (const auto& c : cases) {
    server_.ShapeReplies(false, c.pieces);
    const std::string key = "C" + std::to_string(n++);
    ASSERT_NO_FATAL_FAILURE(DownloadWhole(key, PatternBytes(c.size, 70 + n), c.have));
  }
}

// Each engine DLL carries its own copy of the thread library, which takes a thread-local slot
// when the DLL's first thread starts and never gives it back: a manager that loaded the download
// engine and freed it again cost the process one slot for good (31 repeats of this program ran
// out of them).
TEST_F(TransferEnginesTest, ManagersMadeAndEndedLeaveTheThreadLocalSlotsFree) {
  DownloadWhole("first", PatternBytes(3000, 1));
  mgr_.reset();
  const auto freeSlots = [] {
    std::vector<DWORD> taken;
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return taken.size();
  };
  const size_t before = freeSlots();
  for (int i = 0; i < 3; ++i) {
    StartManager();
    DownloadWhole("again" + std::to_string(i), PatternBytes(3000, 2 + i));
    mgr_.reset();
  }
  EXPECT_EQ(before, freeSlots());
}

}  // namespace transfer_engines_test
}  // namespace
}  // namespace DiskTransfer
