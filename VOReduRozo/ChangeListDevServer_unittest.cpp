// The change-list task end to end against the development storage server: a full sync brings
// the server's tree down and stores the server's version; a later one applies the server's moves
// and renames without downloading again.
#include "VOReduRozo/CChangeListTask.h"

#include <gtest/gtest.h>

#include "VOReduRozo/testing/DevServerEngine.h"
#include "VOReduRozo/testing/FolderTestTree.h"

namespace {

class ChangeListDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()) << engine_.error(); }
  void TearDown() override { engine_.Stop(); }

  uint64_t StoredVersion() {
    ConfigRecord record;
    account_.config()->GetConfigRecord(TestAccount::kAccount, record);
    return record.ullSyncVersion;
  }
  // The version the server's heartbeat would announce.
  uint64_t ServerVersion() {
    DiskNetWork::CVersionReq request;
    DiskNetWork::CGetChangeListResp reply;
    EXPECT_EQ(0, engine_.client()->GetChangeList(&request, &reply));
    return reply.version;
  }
  bool FullSync() {
    engine_.Push(new CChangeListTask());
    return engine_.Settle();
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  DevServerEngine engine_;
  FolderTestTree tree_{account_};
};

TEST_F(ChangeListDevServerTest, AFullSyncBringsTheTreeDownAndLaterOnesApplyMovesInPlace) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/photos/2024"));
  ASSERT_TRUE(admin.Mkdir(account, "/notes"));
  ASSERT_TRUE(admin.Put(account, "/photos/2024/beach.jpg", std::string(70000, 'b')));
  ASSERT_TRUE(admin.Put(account, "/notes/todo.txt", "todo"));
  ASSERT_TRUE(FullSync());
  EXPECT_EQ(std::string(70000, 'b'), tree_.Read(L"photos\\2024\\beach.jpg"));
  EXPECT_EQ("todo", tree_.Read(L"notes\\todo.txt"));
  EXPECT_EQ(ServerVersion(), StoredVersion());
  const size_t downloads = engine_.transfer().Downloads().size();
  EXPECT_EQ(2u, downloads);

  // Another client moves a file and renames a folder.
  ASSERT_TRUE(admin.Move(account, "/notes/todo.txt", "/photos/todo.txt"));
  ASSERT_TRUE(admin.Move(account, "/photos/2024", "/photos/summer"));
  ASSERT_TRUE(FullSync());
  EXPECT_EQ("todo", tree_.Read(L"photos\\todo.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"notes\\todo.txt"));
  EXPECT_EQ(std::string(70000, 'b'), tree_.Read(L"photos\\summer\\beach.jpg"));
  EXPECT_FALSE(tree_.OnDisk(L"photos\\2024"));
  EXPECT_EQ(ServerVersion(), StoredVersion());
  EXPECT_TRUE(tree_.Has(L"photos\\summer\\beach.jpg"));
  EXPECT_TRUE(tree_.Has(L"photos\\todo.txt"));
  // The folder listing the moved file's new place comes first (parents first, then the server's
  // id order), so the file is moved, not deleted and fetched again.
  EXPECT_EQ(downloads, engine_.transfer().Downloads().size());
}

}  // namespace
