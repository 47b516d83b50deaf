#include "tools/devserver/Store.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sqlite3.h>

#include "Util/Digest.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

TEST(StoreTest, NameRule) {
  struct Case {
    std::string name;
    bool is_dir;
    uint16_t status;
  };
  const Case cases[] = {
      {"a.txt", false, kOk},
      {"\xE6\x96\x87\xE4\xBB\xB6.txt", false, kOk},  // UTF-8 text
      {"", false, kFileNameNull},
      {"", true, kDirNameNull},
      {"a/b", false, kOther},
      {"a\\b", false, kOther},
      {"a:b", true, kOther},
      {"..", true, kOther},
      {"trailing.", false, kOther},
      {"trailing ", false, kOther},
      {"con.txt", false, kOther},
      {"LPT1", true, kOther},
      {"\xC3", false, kOther},  // cut UTF-8
      {std::string(255, 'n'), false, kOk},
      {std::string(256, 'n'), false, kOther},
      {std::string("a\x01", 2), false, kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, Store::CheckName(c.name, c.is_dir)) << c.name.substr(0, 20);
}

class StoreTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store_.Open(temp_.path(), &error)) << error;
    store_.SetChangeListener([this](uint32_t account) { notified_.push_back(account); });
    ASSERT_EQ(kOk, store_.AddAccount(1, "pw", 1000));
    notified_.clear();
  }
  Node At(uint32_t id) {
    Node n;
    EXPECT_TRUE(store_.GetNode(1, id, &n));
    return n;
  }
  ScopedTempDir temp_;
  Store store_;
  std::vector<uint32_t> notified_;
};

TEST_F(StoreTreeTest, EveryChangeStampsTheDirectoriesItTouches) {
  Node a, b;
  ASSERT_EQ(kOk, store_.AdminMkdir(1, "/a", &a));
  ASSERT_EQ(kOk, store_.AdminMkdir(1, "/b", &b));
  ChangeResult r;
  ASSERT_EQ(kOk, store_.MoveDir(1, a.id, kRootId, At(kRootId).version, b.id, At(b.id).version, At(a.id).version, "a", &r));
  // The moved directory, its old parent and its new parent all carry the new version, which is
  // the highest one: a change-list run from the previous version lists all three.
  EXPECT_EQ(r.version, At(a.id).version);
  EXPECT_EQ(r.version, At(kRootId).version);
  EXPECT_EQ(r.version, At(b.id).version);
  EXPECT_EQ(r.version, store_.MaxDirVersion(1));
  std::vector<Node> changed;
  store_.ChangedDirs(1, r.version, &changed);
  EXPECT_EQ(3u, changed.size());
  EXPECT_EQ(3u, notified_.size());
  // A directory cannot go beneath itself, and the root does not move.
  EXPECT_EQ(kOther, store_.MoveDir(1, b.id, kRootId, r.version, a.id, r.version, r.version, "b", &r));
  EXPECT_EQ(kNoPermission, store_.MoveDir(1, kRootId, 0, 0, a.id, 0, 0, "", &r));
  EXPECT_EQ(3u, notified_.size()) << "refused changes tell nobody";
}

TEST_F(StoreTreeTest, SpaceIsCountedOverTheAccountsFiles) {
  Node n;
  EXPECT_EQ(kOk, store_.AdminPut(1, "/a", std::string(600, 'a'), &n));
  EXPECT_EQ(kExceedSpace, store_.AdminPut(1, "/b", std::string(401, 'b'), &n));
  EXPECT_EQ(kOk, store_.AdminPut(1, "/a", std::string(1000, 'a'), &n)) << "a replaced file counts once";
  AccountInfo info;
  ASSERT_TRUE(store_.GetAccount(1, &info));
  EXPECT_EQ(1000u, info.used_space);
  // Files removed alone or with their folder give their space back; another account's files
  // are not counted; the count survives the next run of the server.
  ASSERT_EQ(kOk, store_.AddAccount(2, "pw2", 1000));
  EXPECT_EQ(kOk, store_.AdminPut(2, "/x", std::string(900, 'x'), &n));
  EXPECT_EQ(kOk, store_.AdminRemove(1, "/a"));
  ASSERT_EQ(kOk, store_.AdminMkdir(1, "/d/e", &n));
  EXPECT_EQ(kOk, store_.AdminPut(1, "/d/e/f", std::string(300, 'f'), &n));
  EXPECT_EQ(kOk, store_.AdminPut(1, "/d/g", std::string(200, 'g'), &n));
  EXPECT_EQ(kOk, store_.AdminPut(1, "/h", std::string(100, 'h'), &n));
  ASSERT_TRUE(store_.GetAccount(1, &info));
  EXPECT_EQ(600u, info.used_space);
  EXPECT_EQ(kOk, store_.AdminRemove(1, "/d"));
  store_.Close();  // the data folder is one store's at a time
  Store again;
  std::string error;
  ASSERT_TRUE(again.Open(temp_.path(), &error)) << error;
  ASSERT_TRUE(again.GetAccount(1, &info));
  EXPECT_EQ(100u, info.used_space);
  ASSERT_TRUE(again.GetAccount(2, &info));
  EXPECT_EQ(900u, info.used_space);
}

// A data folder from before the count was kept gets its files summed once when opened.
TEST_F(StoreTreeTest, SpaceOfAnOlderDataFolderIsSummedOnce) {
  Node n;
  ASSERT_EQ(kOk, store_.AdminMkdir(1, "/a", &n));
  ASSERT_EQ(kOk, store_.AdminPut(1, "/a/b", std::string(250, 'b'), &n));
  ASSERT_EQ(kOk, store_.AdminPut(1, "/c", std::string(50, 'c'), &n));
  store_.Close();
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open16((temp_.path() + L"\\devserver.db").c_str(), &db));
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db,
                                    "DROP TRIGGER used_on_insert; DROP TRIGGER used_on_delete; DROP TRIGGER used_on_size;"
                                    "ALTER TABLE accounts DROP COLUMN used;",
                                    nullptr, nullptr, nullptr))
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  AccountInfo info;
  std::string error;
  {
    Store again;
    ASSERT_TRUE(again.Open(temp_.path(), &error)) << error;
    ASSERT_TRUE(again.GetAccount(1, &info));
    EXPECT_EQ(300u, info.used_space);
    ASSERT_EQ(kOk, again.AdminPut(1, "/c", std::string(60, 'c'), &n));
  }
  Store third;
  ASSERT_TRUE(third.Open(temp_.path(), &error)) << error;
  ASSERT_TRUE(third.GetAccount(1, &info));
  EXPECT_EQ(310u, info.used_space) << "kept from then on, not summed again";
}

// Contents live in folders by the first two digits of their key; those of a data folder from
// before lie in the content folder itself and are moved into theirs when the store opens.
TEST_F(StoreTreeTest, ContentsOfAnOlderDataFolderMoveIntoTheirFolders) {
  Node n;
  ASSERT_EQ(kOk, store_.AdminPut(1, "/a", "older content", &n));
  const std::wstring content = temp_.path() + L"\\content\\";
  const std::wstring dov(n.dov.begin(), n.dov.end());
  const std::wstring sharded = content + dov.substr(0, 2) + L"\\" + dov;
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(sharded.c_str()));
  ASSERT_TRUE(MoveFileW(sharded.c_str(), (content + dov).c_str()));
  store_.Close();
  Store again;
  std::string error;
  ASSERT_TRUE(again.Open(temp_.path(), &error)) << error;
  std::string got;
  EXPECT_EQ(kOk, again.AdminGet(1, "/a", &got));
  EXPECT_EQ("older content", got);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((content + dov).c_str()));
}

TEST_F(StoreTreeTest, CredentialsBelongToOneAccount) {
  ASSERT_EQ(kOk, store_.AddAccount(2, "pw2", 1000));
  std::string hex;
  ASSERT_TRUE(store_.MintCredential(1, &hex));
  std::vector<uint8_t> credential;
  for (size_t i = 0; i < hex.size(); i += 2) credential.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Twice each: the second answer comes from the credentials the store remembers.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(store_.CheckCredential(1, credential));
    EXPECT_FALSE(store_.CheckCredential(2, credential));
  }
  credential[0] ^= 1;
  EXPECT_FALSE(store_.CheckCredential(1, credential));
  EXPECT_FALSE(store_.CheckCredential(1, credential));
  EXPECT_FALSE(store_.MintCredential(3, &hex));
  EXPECT_TRUE(store_.CheckPassword(2, "pw2"));
  EXPECT_FALSE(store_.CheckPassword(2, "pw"));
  EXPECT_EQ(kAccountExists, store_.AddAccount(2, "again", 1));
}

TEST_F(StoreTreeTest, GrantKeysHoldNoZeroByte) {
  // The reply readers drop a trailing zero of a byte value; a key ending in one would no longer
  // match its stored digest.
  Node n;
  ASSERT_EQ(kOk, store_.AdminPut(1, "/f", "content", &n));
  for (int i = 0; i < 64; ++i) {
    DownloadGrant grant;
    ASSERT_EQ(kOk, store_.IssueDownload(1, n.id, &grant));
    for (uint8_t b : grant.key) ASSERT_NE(0, b);
    UploadAsk ask;
    ask.parent = kRootId;
    ask.name = "u" + std::to_string(i);
    ask.size = 1;
    UploadGrant up;
    ASSERT_EQ(kOk, store_.BeginUpload(1, ask, &up));
    for (uint8_t b : up.upload_key) ASSERT_NE(0, b);
  }
}

// An upload that another run of the server resumes: the part file is reopened where the
// database says, bytes beyond that are no content, and the digest check still holds.
TEST(StoreUploadTest, AnUploadResumedByAnotherRunCompletesOnlyWithTheRightContent) {
  const std::string content = "the first half|and the second";
  const size_t half = 14;
  struct Case {
    const char* what;
    std::string rest;
    std::string stray;  // bytes left in the part file beyond what was recorded
    ChunkResult result;
  } cases[] = {
      {"the right rest", content.substr(half), "", ChunkResult::kComplete},
      {"the right rest after a cut-short chunk", content.substr(half), "garbage", ChunkResult::kComplete},
      {"another rest", std::string(content.size() - half, 'x'), "", ChunkResult::kDigestMismatch},
  };
  for (const Case& c : cases) {
    ScopedTempDir temp;
    UploadAsk ask;
    ask.parent = kRootId;
    ask.name = "f.bin";
    ask.size = content.size();
    ComputeMd5(content.data(), content.size(), ask.md5.data());
    ComputeSha1(content.data(), content.size(), ask.sha1.data());
    const std::string sha1_hex = HexUpper(ask.sha1.data(), 20);
    UploadGrant grant;
    uint64_t held = 0;
    {
      Store first;
      std::string error;
      ASSERT_TRUE(first.Open(temp.path(), &error)) << error;
      ASSERT_EQ(kOk, first.AddAccount(1, "pw", 1000));
      ASSERT_EQ(kOk, first.BeginUpload(1, ask, &grant));
      ASSERT_EQ(ChunkResult::kStored, first.StoreChunk(grant.upload_key, sha1_hex, 0, content.substr(0, half), &held));
    }
    if (!c.stray.empty()) {
      const std::wstring part =
          temp.path() + L"\\uploads\\" + std::wstring(grant.dov.begin(), grant.dov.end()) + L".part";
      HANDLE f = CreateFileW(part.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, f) << c.what;
      DWORD wrote = 0;
      EXPECT_TRUE(WriteFile(f, c.stray.data(), static_cast<DWORD>(c.stray.size()), &wrote, nullptr));
      CloseHandle(f);
    }
    Store second;
    std::string error;
    ASSERT_TRUE(second.Open(temp.path(), &error)) << error;
    EXPECT_EQ(half, second.FindUploadKey(grant.upload_key).held) << c.what;
    EXPECT_EQ(c.result, second.StoreChunk(grant.upload_key, sha1_hex, half, c.rest, &held)) << c.what;
    const UploadSlot after = second.FindUploadKey(grant.upload_key);
    EXPECT_EQ(c.result == ChunkResult::kComplete, after.complete) << c.what;
    EXPECT_EQ(c.result == ChunkResult::kComplete ? content.size() : 0u, after.held) << c.what;
  }
}

// A small content sent in one piece is kept in the database: it is there after a restart, the
// admin side reads it, and it goes when its file is replaced or removed.
TEST(StoreUploadTest, ASmallContentSentWholeLivesAsLongAsItsFile) {
  ScopedTempDir temp;
  const std::string first_content = "small and whole", second_content = "replaced";
  auto upload = [](Store& store, const std::string& content, uint32_t file_id, uint64_t file_version,
                   ChangeResult* committed) {
    UploadAsk ask;
    ask.parent = kRootId;
    ask.file_id = file_id;
    ask.file_version = file_version;
    ask.name = "s.bin";
    ask.size = content.size();
    ComputeMd5(content.data(), content.size(), ask.md5.data());
    ComputeSha1(content.data(), content.size(), ask.sha1.data());
    UploadGrant grant;
    ASSERT_EQ(kOk, store.BeginUpload(1, ask, &grant));
    uint64_t held = 0;
    ASSERT_EQ(ChunkResult::kComplete,
              store.StoreChunk(grant.upload_key, HexUpper(ask.sha1.data(), 20), 0, content, &held));
    EXPECT_EQ(content.size(), held);
    CommitAsk commit;
    commit.parent = kRootId;
    commit.file_id = file_id;
    commit.file_version = file_version;
    commit.name = "s.bin";
    commit.size = content.size();
    commit.md5 = ask.md5;
    commit.sha1 = ask.sha1;
    commit.dov = grant.dov;
    ASSERT_EQ(kOk, store.Commit(1, commit, committed));
  };
  ChangeResult first;
  DownloadGrant before_restart;
  {
    Store store;
    std::string error;
    ASSERT_TRUE(store.Open(temp.path(), &error)) << error;
    ASSERT_EQ(kOk, store.AddAccount(1, "pw", 1000));
    upload(store, first_content, 0, 0, &first);
    ASSERT_EQ(kOk, store.IssueDownload(1, first.id, &before_restart));
  }
  Store store;
  std::string error;
  ASSERT_TRUE(store.Open(temp.path(), &error)) << error;
  std::string got;
  EXPECT_EQ(kOk, store.AdminGet(1, "/s.bin", &got));
  EXPECT_EQ(first_content, got);
  DownloadSlot slot = store.FindDownloadKey(before_restart.key, &before_restart.cookie);
  EXPECT_EQ(DownloadSlot::Found::kValid, slot.found);
  EXPECT_EQ(first_content, slot.bytes);
  // Replaced: the old content goes with the commit that replaces it.
  ChangeResult second;
  upload(store, second_content, first.id, first.version, &second);
  EXPECT_EQ(DownloadSlot::Found::kGone, store.FindDownloadKey(before_restart.key, &before_restart.cookie).found);
  DownloadGrant replaced;
  ASSERT_EQ(kOk, store.IssueDownload(1, first.id, &replaced));
  slot = store.FindDownloadKey(replaced.key, &replaced.cookie);
  EXPECT_EQ(DownloadSlot::Found::kValid, slot.found);
  EXPECT_EQ(second_content, slot.bytes);
  // Removed: so is its content.
  EXPECT_EQ(kOk, store.AdminRemove(1, "/s.bin"));
  EXPECT_EQ(DownloadSlot::Found::kGone, store.FindDownloadKey(replaced.key, &replaced.cookie).found);
}

}  // namespace
}  // namespace devserver
