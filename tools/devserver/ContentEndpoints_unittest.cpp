// The content endpoints of the development server: resumable uploads bound to upload keys, and
// downloads bound to a key and its cookie, both expiring.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>

#include "Util/Digest.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/AdminClient.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

// The one account every test here acts on; SetUp creates it with password "pw" and the default
// total space before any grant, chunk or download is made.
const uint32_t kContentAccount = 4711;

// Each test gets a fresh server on its own temporary data folder, a 60-unit grant lifetime and a
// store clock that only moves when the test adds to now_.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServerOptions options;
    options.data_dir = temp_.path();
    // Tests add 61 to now_ to cross this lifetime, so expiry is tested without waiting.
    options.grant_lifetime = 60;
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    // The store reads the fixture's atomic counter instead of real time; the lambda captures this,
    // so it relies on the fixture outliving the server's use of the clock.
    server_.store().SetClock([this] { return now_.load(); });
    ASSERT_EQ(kOk, server_.store().AddAccount(kContentAccount, "pw", kDefaultTotalSpace));
  }

  // An upload grant for `content` as a new file "/<name>".
  std::string Grant(const std::string& content, std::string* dov = nullptr, const std::string& name = "f.bin") {
    // The MD5 and SHA-1 of the whole content go into the ask;
    // ContentThatDoesNotMatchItsDigestIsDiscarded shows that assembled bytes differing from them
    // are refused with 422.
    UploadAsk ask;
    ask.parent = kRootId;
    ask.name = name;
    ask.size = content.size();
    ComputeMd5(content.data(), content.size(), ask.md5.data());
    ComputeSha1(content.data(), content.size(), ask.sha1.data());
    UploadGrant grant;
    EXPECT_EQ(kOk, server_.store().BeginUpload(kContentAccount, ask, &grant));
    if (dov) *dov = grant.dov;
    // Kept as 40 upper-case hex digits for the X-Lumo-Sha1 header of later Puts; each Grant call
    // overwrites it, so only the latest grant's digest is at hand.
    sha1_hex_ = HexUpper(ask.sha1.data(), 20);
    // Upper-case hex of the key, the form the handler decodes from /dov_upload/<key>.
    return HexUpper(grant.upload_key);
  }

  // Sends one chunk at the given offset with the given SHA-1 header; if no reply arrives the test
  // fails and an empty HttpResult is returned.
  HttpResult Put(const std::string& key, uint64_t offset, const std::string& bytes, const std::string& sha1) {
    HttpResult r;
    std::string error;
    EXPECT_TRUE(HttpCall("127.0.0.1", server_.port(), "PUT", "/dov_upload/" + key + "?offset=" + std::to_string(offset),
                         {{"X-Lumo-Sha1", sha1}}, bytes, &r, &error))
        << error;
    return r;
  }

  // A stored file "/<name>" and a download grant for it. A content comes the admin's way (a file
  // of its own) or as a client sends a small one (one PUT; the database holds it).
  enum class Road { kAdmin, kClient };
  struct DownloadTarget {
    std::string target;  // "/dov_handler/<key>/<name>"
    std::string cookie;  // the Cookie header's value
  };
  // The admin road stores with AdminPut; the client road runs Grant, one PUT of the whole content
  // at offset 0 and a Commit carrying the grant's dov. Either way IssueDownload then yields a key
  // and cookie for the node.
  DownloadTarget StoreForDownload(const std::string& content, Road road = Road::kAdmin,
                                  const std::string& name = "d.bin") {
    Node node;
    if (road == Road::kAdmin) {
      EXPECT_EQ(kOk, server_.store().AdminPut(kContentAccount, "/" + name, content, &node));
    } else {
      std::string dov;
      // Grant also refreshes sha1_hex_, which the following Put sends.
      const std::string key = Grant(content, &dov, name);
      EXPECT_EQ(200, Put(key, 0, content, sha1_hex_).status);
      CommitAsk ask;
      ask.parent = kRootId;
      ask.name = name;
      ask.size = content.size();
      ComputeMd5(content.data(), content.size(), ask.md5.data());
      ComputeSha1(content.data(), content.size(), ask.sha1.data());
      // The dov from the grant binds this commit to the uploaded bytes;
      // AcommittedUploadIsWhatDownloadsServe shows a used dov is refused a second time.
      ask.dov = dov;
      ChangeResult committed;
      EXPECT_EQ(kOk, server_.store().Commit(kContentAccount, ask, &committed));
      node.id = committed.id;
    }
    DownloadGrant grant;
    EXPECT_EQ(kOk, server_.store().IssueDownload(kContentAccount, node.id, &grant));
    // Only the path segment before the next slash is read as the key by the handler; the name
    // after it is not compared with anything there.
    return {"/dov_handler/" + HexUpper(grant.key) + "/" + name, "dovcookie=" + grant.cookie};
  }

  HttpResult Get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers) {
    HttpResult r;
    std::string error;
    EXPECT_TRUE(HttpCall("127.0.0.1", server_.port(), "GET", target, headers, "", &r, &error)) << error;
    return r;
  }

  ScopedTempDir temp_;
  DevServer server_;
  // The store's current time in the same unit as grant_lifetime; only tests change it.
  std::atomic<uint64_t> now_{1000000};
  std::string sha1_hex_;
};

// The steps run in order against one grant, and each expects the held offset left by the ones
// before it.
TEST_F(ContentTest, UploadChunksAreCheckedAgainstOffsetSizeAndDigest) {
  const std::string content = "0123456789abcdef";
  const std::string key = Grant(content);
  struct Step {
    const char* what;
    uint64_t offset;
    std::string bytes;
    bool right_sha1;
    int status;
    const char* offset_after;
  };
  // Content is 16 bytes. After "01234" the server holds 5; offsets 7 and 0 differ from 5, giving
  // 409 and still 5; 5 plus 17 bytes passes 16, giving 413; a wrong digest gives 403;
  // "56789abcdef" is 11 bytes, and 5 + 11 = 16 completes. A null offset_after skips the header
  // check.
  const Step steps[] = {
      {"first chunk", 0, "01234", true, 200, "5"},
      {"a chunk that skips ahead", 7, "789", true, 409, "5"},
      {"a chunk that repeats", 0, "01234", true, 409, "5"},
      {"beyond the announced size", 5, "56789abcdef-extra", true, 413, nullptr},
      {"another SHA-1", 5, "56789", false, 403, nullptr},
      {"the rest", 5, "56789abcdef", true, 200, "16"},
  };
  for (const Step& s : steps) {
    // Forty '0' characters are well-formed hex for a SHA-1 other than the grant's.
    HttpResult r = Put(key, s.offset, s.bytes, s.right_sha1 ? sha1_hex_ : std::string(40, '0'));
    EXPECT_EQ(s.status, r.status) << s.what;
    if (s.offset_after) {
      EXPECT_EQ(s.offset_after, r.headers["x-lumo-offset"]) << s.what;
    }
  }
  // A GET on the upload path reports progress without sending bytes; offset and size both read 16
  // once complete.
  HttpResult state = Get("/dov_upload/" + key, {});
  EXPECT_EQ(200, state.status);
  EXPECT_EQ("16", state.headers["x-lumo-offset"]);
  EXPECT_EQ("16", state.headers["x-lumo-size"]);
}

// The fake body has the same 16 bytes' length as the real one, so only the digest check on
// completion rejects it; that resets the held offset to 0, and a retry from 0 with the right bytes
// completes.
TEST_F(ContentTest, ContentThatDoesNotMatchItsDigestIsDiscarded) {
  const std::string content = "the real content";
  const std::string key = Grant(content);
  HttpResult r = Put(key, 0, "the fake content", sha1_hex_);
  EXPECT_EQ(422, r.status);
  EXPECT_EQ("0", Get("/dov_upload/" + key, {}).headers["x-lumo-offset"]);
  r = Put(key, 0, content, sha1_hex_);
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("1", r.headers["x-lumo-complete"]);
}

// Three refusals with 403: well-formed hex that names no grant, a key that is not hex at all, and
// a real key once now_ has passed the 60-unit lifetime.
TEST_F(ContentTest, UploadKeysAreUnknownOrExpire) {
  const std::string key = Grant("abc");
  EXPECT_EQ(403, Get("/dov_upload/" + std::string(32, 'A'), {}).status);
  EXPECT_EQ(403, Get("/dov_upload/not-hex", {}).status);
  now_ += 61;
  EXPECT_EQ(403, Get("/dov_upload/" + key, {}).status);
  EXPECT_EQ(403, Put(key, 0, "abc", sha1_hex_).status);
}

TEST_F(ContentTest, DownloadsNeedTheCookieAndHonourRanges) {
  const std::string content = "downloadable bytes";
  // Both roads are checked because the handler serves either from bytes held in the database or
  // from a file path.
  for (const Road road : {Road::kAdmin, Road::kClient}) {
    const char* const road_name = road == Road::kAdmin ? "admin's file" : "client's small upload";
    const DownloadTarget download = StoreForDownload(content, road, road == Road::kAdmin ? "d.bin" : "e.bin");
    const std::string& target = download.target;
    const std::string& cookie = download.cookie;
    struct Case {
      const char* what;
      std::string target;
      std::vector<std::pair<std::string, std::string>> headers;
      int status;
      std::string body;
    };
    // The content is 18 bytes: "bytes=9-" gives bytes 9 to 17, "ble bytes"; "bytes=0-3" gives
    // "down"; a start of 18 equals the size, so 416. The error bodies end with the newline the
    // reply appends.
    const Case cases[] = {
        {"whole", target, {{"Cookie", cookie}}, 200, content},
        {"among other cookies", target, {{"Cookie", "a=1; " + cookie + "; b=2"}}, 200, content},
        {"resume", target, {{"Cookie", cookie}, {"Range", "bytes=9-"}}, 206, "ble bytes"},
        {"a slice", target, {{"Cookie", cookie}, {"Range", "bytes=0-3"}}, 206, "down"},
        {"past the end", target, {{"Cookie", cookie}, {"Range", "bytes=18-"}}, 416, ""},
        {"no cookie", target, {}, 403, "cookie missing or wrong\n"},
        {"wrong cookie", target, {{"Cookie", "dovcookie=00"}}, 403, "cookie missing or wrong\n"},
        {"unknown key", "/dov_handler/" + std::string(32, 'B') + "/d.bin", {{"Cookie", cookie}}, 404,
         "unknown download key\n"},
    };
    for (const Case& c : cases) {
      HttpResult r = Get(c.target, c.headers);
      EXPECT_EQ(c.status, r.status) << road_name << ": " << c.what;
      EXPECT_EQ(c.body, r.body) << road_name << ": " << c.what;
    }
    // Range 9 through size - 1 = 17, of 18 in all.
    HttpResult ranged = Get(target, {{"Cookie", cookie}, {"Range", "bytes=9-"}});
    EXPECT_EQ("bytes 9-17/18", ranged.headers["content-range"]) << road_name;
    // Past the lifetime the same key and cookie give 410, not 404; the next road's grant is issued
    // at the advanced time.
    now_ += 61;
    EXPECT_EQ(410, Get(target, {{"Cookie", cookie}}).status) << road_name;
  }
}

TEST_F(ContentTest, ADownloadCutOffByTheCloseFaultResumesByRange) {
  const std::string content = "0123456789abcdefghij";
  for (const Road road : {Road::kAdmin, Road::kClient}) {
    const char* const road_name = road == Road::kAdmin ? "admin's file" : "client's small upload";
    const DownloadTarget download = StoreForDownload(content, road, road == Road::kAdmin ? "d.bin" : "e.bin");
    const std::string& target = download.target;
    const std::string& cookie = download.cookie;
    // For the client road the cut comes from the in-database path, for the admin road from the
    // file path; both deliver half of the 20 promised bytes.
    Fault close;
    close.kind = FaultKind::kCloseMidReply;
    server_.faults().Set(kFaultDownloadContent, close);
    HttpResult cut;
    std::string error;
    EXPECT_FALSE(HttpCall("127.0.0.1", server_.port(), "GET", target, {{"Cookie", cookie}}, "", &cut, &error));
    EXPECT_EQ("reply body cut short", error) << road_name;
    // The fault is used up: the rest comes whole.
    const HttpResult rest = Get(target, {{"Cookie", cookie}, {"Range", "bytes=10-"}});
    EXPECT_EQ(206, rest.status) << road_name;
    EXPECT_EQ("abcdefghij", rest.body) << road_name;
  }
}

// The steps build on one another: the close fault stores half of 10 bytes and sends no reply,
// leaving 5; the 500 fault stores nothing, still 5; the remaining 15 bytes from offset 5 reach 20.
TEST_F(ContentTest, UploadFaultsCutAChunkOrRefuseIt) {
  const std::string content = "0123456789abcdefghij";
  const std::string key = Grant(content);
  struct Step {
    const char* what;
    const char* fault;  // switched on before the chunk, or null
    uint64_t offset;
    std::string bytes;
    bool answered;
    int status;
    const char* held_after;
  };
  const Step steps[] = {
      {"closed half way: the first half is kept", "close", 0, "0123456789", false, 0, "5"},
      {"refused with 500: nothing is kept", "http500", 5, "56789", true, 500, "5"},
      {"the rest, no fault", nullptr, 5, "56789abcdefghij", true, 200, "20"},
  };
  for (const Step& s : steps) {
    if (s.fault) {
      Fault fault;
      // The same kind names the admin "fault" operation accepts.
      ASSERT_TRUE(FaultPlan::ParseKind(s.fault, &fault.kind));
      server_.faults().Set(kFaultUploadContent, fault);
    }
    HttpResult r;
    std::string error;
    const bool answered = HttpCall("127.0.0.1", server_.port(), "PUT", "/dov_upload/" + key + "?offset=" +
                                   std::to_string(s.offset), {{"X-Lumo-Sha1", sha1_hex_}}, s.bytes, &r, &error);
    EXPECT_EQ(s.answered, answered) << s.what << ": " << error;
    if (s.answered) {
      EXPECT_EQ(s.status, r.status) << s.what;
    }
    EXPECT_EQ(s.held_after, Get("/dov_upload/" + key, {}).headers["x-lumo-offset"]) << s.what;
  }
}

TEST_F(ContentTest, AcommittedUploadIsWhatDownloadsServe) {
  // 5 MiB + 17 bytes: a first 4 MiB chunk, then the remaining 1 MiB + 17 in a second PUT after the
  // refused raw one.
  const std::string content(5 * 1024 * 1024 + 17, 'z');  // more than one 4 MiB chunk
  std::string dov;
  const std::string key = Grant(content, &dov);
  const size_t chunk = 4 * 1024 * 1024;
  EXPECT_EQ(200, Put(key, 0, content.substr(0, chunk), sha1_hex_).status);
  {
    // A chunk above the limit is refused from its head alone, before any of it is read.
    ProtocolTestClient raw(server_.port(), kContentAccount, "");
    ASSERT_TRUE(raw.SendRaw("PUT /dov_upload/" + key + "?offset=" + std::to_string(chunk) +
                            " HTTP/1.1\r\nContent-Length: " + std::to_string(chunk + 1) + "\r\n\r\n"));
    EXPECT_EQ(413, raw.Receive().http_status);
  }
  EXPECT_EQ(200, Put(key, chunk, content.substr(chunk), sha1_hex_).status);
  CommitAsk ask;
  ask.parent = kRootId;
  ask.name = "f.bin";
  ask.size = content.size();
  ComputeMd5(content.data(), content.size(), ask.md5.data());
  ComputeSha1(content.data(), content.size(), ask.sha1.data());
  ask.parent_version = 0;
  ask.dov = dov;
  ChangeResult committed;
  ASSERT_EQ(kOk, server_.store().Commit(kContentAccount, ask, &committed));
  EXPECT_TRUE(committed.src_need_update);
  // The DOV key is used up: a second commit of it is refused.
  ChangeResult again;
  ask.name = "g.bin";
  // Only the name changed from the first commit, so the refusal comes from the reused dov.
  EXPECT_EQ(kDovFail, server_.store().Commit(kContentAccount, ask, &again));
  // The history keeps what was committed; a content put through the admin side is not in it.
  Node other;
  ASSERT_EQ(kOk, server_.store().AdminPut(kContentAccount, "/other.bin", "from the admin side", &other));
  std::vector<Sha1> history;
  server_.store().CommittedContents(kContentAccount, &history);
  // Exactly one entry, the committed content's SHA-1; the AdminPut file is not listed.
  EXPECT_EQ(std::vector<Sha1>{ask.sha1}, history);
  DownloadGrant grant;
  ASSERT_EQ(kOk, server_.store().IssueDownload(kContentAccount, committed.id, &grant));
  HttpResult r = Get("/dov_handler/" + HexUpper(grant.key) + "/f.bin", {{"Cookie", "dovcookie=" + grant.cookie}});
  EXPECT_EQ(200, r.status);
  // EXPECT_TRUE keeps a failure from printing both 5 MiB strings.
  EXPECT_TRUE(r.body == content);
}

}  // namespace
}  // namespace devserver
