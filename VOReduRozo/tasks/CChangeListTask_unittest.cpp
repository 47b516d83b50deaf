/*
 * Tests CChangeListTask at two levels: its static helpers OrderByParent and VersionReached against
 * tables of cases, then whole runs through the engine's threads and a test task manager against a
 * scripted FakeRemote. Fixture fields set before a run (changes_, changeListNet_,
 * changeListStatus_, failListings_) shape the server's replies. The handlers record what the
 * engine sent (sentVersions_, listed_, listedNames_) under lock_, since they are called from
 * engine threads. Each run is then judged by its finish reports, the version left in the account's
 * Config row, and which folders were listed.
 */
#include "VOReduRozo/tasks/CChangeListTask.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"

namespace {
namespace change_list_task_test {

using namespace DiskNetWork;

// Folder entry for a scripted reply; without arguments it has version 1 and name L"d".
CFileResultSet Entry(uint32_t id, uint32_t parent, uint64_t version = 1, const std::wstring& name = L"d") {
  return ServerFolderEntry(id, parent, name, version);
}

std::vector<uint32_t> Ids(const std::vector<CFileResultSet>& entries) {
  std::vector<uint32_t> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

TEST(ChangeListOrderTest, ParentsComeFirstAndTheRestKeepsTheReplysOrder) {
  struct Case {
    const char* what;
    std::vector<CFileResultSet> reply;
    std::vector<uint32_t> ordered;
    HRESULT result;
  };
  // Worked case "a child of a cycle waits for it": 4 names 7 as its parent, while 7 and 8 name
  // each other, so no entry can ever be taken first. All three fall to the cycle bucket in the
  // reply's order 4, 7, 8 and E_FAIL is returned.
  const Case cases[] = {
      {"child before its parent", {Entry(3, 2), Entry(2, 1)}, {2, 3}, 0},
      {"parents outside the reply keep the order", {Entry(5, 1), Entry(4, 1), Entry(6, 9)}, {5, 4, 6}, 0},
      {"a chain given backwards", {Entry(4, 3), Entry(3, 2), Entry(2, 1)}, {2, 3, 4}, 0},
      {"a cycle comes last, in the reply's order", {Entry(7, 8), Entry(2, 1), Entry(8, 7)}, {2, 7, 8}, E_FAIL},
      {"an entry that is its own parent", {Entry(9, 9), Entry(2, 1), Entry(3, 2)}, {2, 3, 9}, E_FAIL},
      {"a child of a cycle waits for it", {Entry(4, 7), Entry(7, 8), Entry(8, 7)}, {4, 7, 8}, E_FAIL},
      {"empty", {}, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<CFileResultSet> entries = c.reply;
    EXPECT_EQ(c.result, CChangeListTask::OrderByParent(&entries)) << c.what;
    EXPECT_EQ(c.ordered, Ids(entries)) << c.what;
  }
}

TEST(ChangeListVersionTest, TheVersionReachedStopsBeforeTheFirstUnfinishedChild) {
  struct Child {
    uint64_t version;
    uint32_t state;  // 0 running, 1 done, 3 failed
    bool released;
  };
  struct Case {
    const char* what;
    std::vector<Child> sorted;
    uint64_t reached;
  };
  // Per these rows, 5 and 7 done with 9 running gives 5, while a running twin of the last done
  // version 7 leaves 7. A failed first record counts as unfinished, like a running one.
  const Case cases[] = {
      {"all done", {{5, 1, false}, {7, 1, false}, {9, 1, false}}, 9},
      {"a twin of the last done version still running", {{5, 1, false}, {7, 1, false}, {7, 0, false}, {9, 0, false}}, 7},
      {"the next version still running", {{5, 1, false}, {7, 1, false}, {9, 0, false}}, 5},
      {"the first child not done", {{5, 0, false}, {7, 1, false}}, 0},
      {"the first child failed", {{5, 3, false}, {7, 1, false}}, 0},
      {"a released child is passed over", {{5, 1, false}, {6, 1, true}, {7, 1, false}}, 7},
      {"no children", {}, 0},
  };
  // One task backs every unreleased record, since only whether a record's task is null matters
  // here.
  scoped_refptr<CSyncTask> task(new CChangeListTask());
  for (const Case& c : cases) {
    std::vector<CChangeListTask::ChildRecord> records;
    for (const Child& child : c.sorted) {
      CChangeListTask::ChildRecord record;
      // A null task mimics a record after ReleaseChildren.
      if (!child.released) record.task = task;
      record.state = child.state;
      record.entry.version = child.version;
      records.push_back(record);
    }
    EXPECT_EQ(c.reached, CChangeListTask::VersionReached(records)) << c.what;
  }
  // The records' references go here, on the test's thread; the task itself goes on thread 1.
  TestSyncThread thread;
  RunOnEngineThread(SYNC_MGR_THREAD, [&] { task = nullptr; });
}

// The engine's threads and task manager with the real task kinds against a scripted server: a
// change list and a listing per folder id, each of which the test can make fail.
class ChangeListTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineRemoteInterface(&remote_);
    // Sends changes_ and changeListStatus_, and returns changeListNet_ as the transport result.
    // Per AFailedRequestIsNotAnEmptyList, a non-zero net result (3 or 4) or a non-zero status
    // fails the request.
    remote_.getChangeList = [this](const CVersionReq& q, CGetChangeListResp& r) {
      std::lock_guard<std::mutex> hold(lock_);
      sentVersions_.push_back(q.client_version);
      r.status = changeListStatus_;
      r.entries = changes_;
      return changeListNet_;
    };
    remote_.getDirList = [this](const CGetListReq& q, CGetListResp&) {
      std::lock_guard<std::mutex> hold(lock_);
      listed_.push_back(q.dir_id);
      listedNames_[q.dir_id] = q.dir_name;
      // failListings_ counts how many more listings of that id fail with 3; operator[] makes an
      // unscripted id 0, so it succeeds.
      if (failListings_[q.dir_id] > 0) {
        failListings_[q.dir_id]--;
        return uint8_t(3);
      }
      return uint8_t(0);
    };
    ASSERT_TRUE(manager_.ready());
  }
  void TearDown() override { SetEngineRemoteInterface(nullptr); }

  // Runs one change list to its end; returns its finish reports.
  std::vector<SyncProgressData> RunChangeList() { return manager_.RunToEnd(new CChangeListTask()); }

  // This row's ullSyncVersion is what the task sends as client_version and what UpdateVersion
  // raises.
  uint64_t StoredVersion() {
    ConfigRecord record;
    account_.config()->GetConfigRecord(TestAccount::kAccount, record);
    return record.ullSyncVersion;
  }
  void StoreVersion(uint64_t version) {
    ConfigRecord record;
    account_.config()->GetConfigRecord(TestAccount::kAccount, record);
    record.ullSyncVersion = version;
    account_.config()->SetConfigRecord(record, kConfigSyncVersion);
  }
  std::vector<uint32_t> Listed() {
    std::lock_guard<std::mutex> hold(lock_);
    return listed_;
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  FolderTestTree tree_{account_};
  FakeRemote remote_;
  CSyncTaskFactory factory_;
  int offlineRuns_ = 0;  // thread 1
  // The callback counts offline-detection runs on thread 1: one per change list whose request
  // succeeded, none after a failed request.
  TaskMgrForTest manager_{&factory_, [this](const std::wstring&, const std::wstring&) { offlineRuns_++; }};
  std::mutex lock_;
  std::vector<CFileResultSet> changes_;
  uint8_t changeListNet_ = 0;
  uint16_t changeListStatus_ = 0;
  std::vector<uint64_t> sentVersions_;
  std::vector<uint32_t> listed_;
  std::map<uint32_t, std::wstring> listedNames_;
  std::map<uint32_t, int> failListings_;
};

// Stored 3; folders 2 (version 5) and 4 (version 9) already match the reply. Only folder 3
// (version 7) needs listing, and the highest version, 9, is stored.
TEST_F(ChangeListTaskTest, AllChildrenDoneStoresTheHighestVersion) {
  StoreVersion(3);
  ASSERT_TRUE(tree_.Dir(2, 1, L"a", 5));
  ASSERT_TRUE(tree_.Dir(4, 1, L"c", 9));
  changes_ = {Entry(4, 1, 9, L"c"), Entry(3, 1, 7, L"b"), Entry(2, 1, 5, L"a")};
  const auto finishes = RunChangeList();
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ(std::vector<uint64_t>{3}, sentVersions_);
  EXPECT_EQ(9u, StoredVersion());
  // Only the folder behind its version was listed; the new one was made here.
  EXPECT_EQ(std::vector<uint32_t>{3}, Listed());
  EXPECT_TRUE(tree_.OnDisk(L"b"));
  EXPECT_EQ(1, offlineRuns_);
}

// The reply puts the child first. OrderByParent makes the listing order 10, 11, 12, so each folder
// exists before its child is made inside it.
TEST_F(ChangeListTaskTest, ParentsAreMadeBeforeTheirChildren) {
  changes_ = {Entry(11, 10, 6, L"child"), Entry(12, 11, 7, L"grandchild"), Entry(10, 1, 5, L"parent")};
  const auto finishes = RunChangeList();
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ((std::vector<uint32_t>{10, 11, 12}), Listed());
  EXPECT_TRUE(ScopedTempDir::IsDirectory(account_.Path(L"parent\\child\\grandchild")));
  EXPECT_EQ(7u, StoredVersion());
}

// Root id 1 with parent 0 is listed under the account number, not the server's name, and its row
// takes the reply's version 4.
TEST_F(ChangeListTaskTest, TheRootIsListedUnderTheAccountsNumber) {
  changes_ = {Entry(1, 0, 4, L"whatever the server calls it")};
  ASSERT_EQ(kResultSuccess, RunChangeList().at(0).result);
  EXPECT_EQ(std::wstring(TestAccount::kAccount), listedNames_[1]);
  EXPECT_EQ(4u, tree_.RowById(1).ullVersion);
}

// Folder 3 fails once, so the first run finishes failed after listing 2, 3, 4. The re-run sends no
// new request and lists only 3, and then 9 is stored.
TEST_F(ChangeListTaskTest, AFailingChildRunsAgainAloneAndThenTheVersionIsStored) {
  changes_ = {Entry(2, 1, 5, L"a"), Entry(3, 1, 7, L"b"), Entry(4, 1, 9, L"c")};
  failListings_[3] = 1;
  const auto finishes = RunChangeList();
  ASSERT_EQ(2u, finishes.size());
  EXPECT_EQ(kResultFailed, finishes[0].result);
  EXPECT_EQ(kResultSuccess, finishes[1].result);
  // One request; the re-run pushes only the failed child.
  EXPECT_EQ(1u, sentVersions_.size());
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 3}), Listed());
  EXPECT_EQ(9u, StoredVersion());
}

// Two finishes mean a single re-run. Since 3 still fails, no version at or past 7 may be stored.
TEST_F(ChangeListTaskTest, AChildThatFailsTwiceFailsTheChangeListAndNoVersionPastItIsStored) {
  changes_ = {Entry(2, 1, 5, L"a"), Entry(3, 1, 7, L"b"), Entry(4, 1, 9, L"c")};
  failListings_[3] = 2;
  const auto finishes = RunChangeList();
  ASSERT_EQ(2u, finishes.size());
  EXPECT_EQ(kResultFailed, finishes[0].result);
  EXPECT_EQ(kResultFailed, finishes[1].result);
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 3}), Listed());
  // The next change list asks again from below the failed child's version.
  EXPECT_LT(StoredVersion(), 7u);
}

// Each case ends after one re-run with two requests. Nothing is listed, and the version stays 3.
// offlineRuns_ is not reset between cases, so a 0 after the third case means no case ran offline
// detection.
TEST_F(ChangeListTaskTest, AFailedRequestIsNotAnEmptyList) {
  StoreVersion(3);
  changes_ = {Entry(2, 1, 5, L"a")};
  struct Case {
    const char* what;
    uint8_t net;
    uint16_t status;
  };
  const Case cases[] = {{"transport error", 3, 0}, {"reply without its list", 4, 0}, {"server refusal", 0, 1}};
  for (const Case& c : cases) {
    changeListNet_ = c.net;
    changeListStatus_ = c.status;
    sentVersions_.clear();
    const auto finishes = RunChangeList();
    // Asked again once, then dropped; nothing applied, nothing stored, no offline detection.
    ASSERT_EQ(2u, finishes.size()) << c.what;
    for (const auto& finish : finishes) EXPECT_EQ(kResultFailed, finish.result) << c.what;
    EXPECT_EQ(2u, sentVersions_.size()) << c.what;
    EXPECT_TRUE(Listed().empty()) << c.what;
    EXPECT_EQ(3u, StoredVersion()) << c.what;
    EXPECT_EQ(0, offlineRuns_) << c.what;
  }
}

// No entries still counts as a succeeded request: offline detection runs once and version 3 is
// kept.
TEST_F(ChangeListTaskTest, AnEmptyChangeListSucceedsAndLeavesTheVersion) {
  StoreVersion(3);
  const auto finishes = RunChangeList();
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ(3u, StoredVersion());
  EXPECT_EQ(1, offlineRuns_);
}

// The reply's version 5 is below the stored 20, and UpdateVersion only raises.
TEST_F(ChangeListTaskTest, TheStoredVersionIsNeverLowered) {
  StoreVersion(20);
  ASSERT_TRUE(tree_.Dir(2, 1, L"a", 5));
  changes_ = {Entry(2, 1, 5, L"a")};
  ASSERT_EQ(kResultSuccess, RunChangeList().at(0).result);
  EXPECT_EQ(20u, StoredVersion());
}

}  // namespace change_list_task_test
}  // namespace
