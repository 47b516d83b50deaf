#include "VOReduRozo/watching/FileChangeListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/watching/OwnPlacements.h"

namespace {

// A sync folder "Sync" with its cache folder inside a temporary folder, and a listener on it
// whose posted events are written down as "dir|file <type> <path>[><new path>]", paths relative
// to the sync folder.
class ListenerFixture {
 public:
  ListenerFixture() : root_(dir_.Child(L"Sync")), listener_(root_, SyncCacheFolderOf(root_)) {
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW(SyncCacheFolderOf(root_).c_str(), nullptr);
    listener_.SetPoster([this](FileChangeListener::DiskEventSide side, const DiskEvent& event) {
      std::wstring text = side == FileChangeListener::kFolderSide ? L"dir " : L"file ";
      text += std::to_wstring(event.type) + L" " + Relative(event.path);
      if (!event.newPath.empty()) text += L">" + Relative(event.newPath);
      posted_.push_back(text);
    });
  }

  // "" is the sync folder itself, "OUT\x" a path beside it.
  std::wstring Path(const std::wstring& relative) const {
    if (relative.rfind(L"OUT\\", 0) == 0) return dir_.Child(relative.substr(4));
    return relative.empty() ? root_ : root_ + L"\\" + relative;
  }
  std::wstring Relative(const std::wstring& path) const {
    return path.rfind(root_ + L"\\", 0) == 0 ? path.substr(root_.size() + 1) : L"?" + path;
  }
  // A trailing '\' makes a folder, anything else a file.
  void Make(const std::wstring& relative) {
    if (relative.back() == L'\\') {
      ASSERT_TRUE(CreateDirectoryTree(FilePath(Path(relative))));
    } else {
      ASSERT_TRUE(ScopedTempDir::WriteText(Path(relative), "x"));
    }
  }
  // "A path", "M path", "R path", "N old>new", as the watcher reports them.
  void Report(const std::wstring& step) {
    const std::wstring paths = step.substr(2);
    const size_t arrow = paths.find(L'>');
    const std::wstring path = Path(paths.substr(0, arrow));
    switch (step[0]) {
      case L'A': return listener_.OnFileAdded(path);
      case L'M': return listener_.OnFileModified(path);
      case L'R': return listener_.OnFileRemoved(path);
      case L'N': return listener_.OnFileRenamed(path, Path(paths.substr(arrow + 1)));
    }
    FAIL() << "bad step";
  }

  ScopedTempDir dir_;
  const std::wstring root_;
  FileChangeListener listener_;
  std::vector<std::wstring> posted_;
};

struct ListenerCase {
  const char* name;
  std::vector<std::wstring> onDisk;  // made before the batch is merged
  std::vector<std::wstring> reports;
  std::vector<std::wstring> posted;
};

const ListenerCase kListenerCases[] = {
    {"NewFileIsAFileAdd", {L"f.txt"}, {L"A f.txt", L"M f.txt"}, {L"file 1 f.txt"}},
    {"NewFolderIsAFolderAddWithItsFiles",
     {L"d\\", L"d\\f.txt"},
     {L"A d"},
     {L"dir 1 d", L"file 1 d\\f.txt"}},
    // Folders holding no file come too, each before what it holds.
    {"NewFolderBringsItsFoldersBeforeWhatTheyHold",
     {L"d\\", L"d\\sub\\", L"d\\sub\\empty\\"},
     {L"A d"},
     {L"dir 1 d", L"dir 1 d\\sub", L"dir 1 d\\sub\\empty"}},
    {"AddOfAPathGoneAgainIsNothing", {}, {L"A gone.txt"}, {}},
    {"ModifiedFileIsAFileModification", {L"f.txt"}, {L"M f.txt"}, {L"file 8 f.txt"}},
    {"ModifiedFolderIsNothing", {L"d\\"}, {L"M d"}, {}},
    {"RemovalGoesToTheFolderSide", {}, {L"R f.txt"}, {L"dir 2 f.txt"}},
    {"RenamedFileIsAFileRename", {L"b.txt"}, {L"N a.txt>b.txt"}, {L"file 4 a.txt>b.txt"}},
    {"RenamedFolderIsOneFolderRename", {L"e\\", L"e\\f.txt"}, {L"N d>e"}, {L"dir 4 d>e"}},
    // Wine reports an entry that changed folders as a rename; Windows as removed and added.
    {"RenameIntoAnotherFolderIsAFileMove", {L"b\\", L"b\\x.txt"}, {L"N x.txt>b\\x.txt"}, {L"file 16 x.txt>b\\x.txt"}},
    {"RenameOfAFolderIntoAnotherIsAFolderMove", {L"b\\d\\", L"b\\d\\f.txt"}, {L"N a\\d>b\\d"}, {L"dir 16 a\\d>b\\d"}},
    {"RenameIntoAnotherFolderUnderANewNameIsAFileMove",
     {L"b\\", L"b\\y.txt"},
     {L"N x.txt>b\\y.txt"},
     {L"file 16 x.txt>b\\y.txt"}},
    {"RenameOfAFolderIntoAnotherUnderANewNameIsAFolderMove",
     {L"b\\e\\", L"b\\e\\docs\\"},
     {L"N a\\d>b\\e"},
     {L"dir 16 a\\d>b\\e"}},
    {"MovedFileIsAFileMove", {L"b\\", L"b\\x.txt"}, {L"R a\\x.txt", L"A b\\x.txt"}, {L"file 16 a\\x.txt>b\\x.txt"}},
    {"MovedFolderIsAFolderMove", {L"b\\d\\"}, {L"R a\\d", L"A b\\d"}, {L"dir 16 a\\d>b\\d"}},
    {"SavedInPlaceIsAModification", {L"f.txt"}, {L"R f.txt", L"A f.txt"}, {L"file 8 f.txt"}},
    {"SyncFolderItselfIsNothing", {}, {L"M ", L"A "}, {}},
    {"OutsideTheSyncFolderIsNothing", {L"OUT\\f.txt"}, {L"A OUT\\f.txt", L"M OUT\\f.txt"}, {}},
    {"CacheFolderIsNothing",
     {L".Lumo.Cache\\f.tmp"},
     {L"A .Lumo.Cache", L"M .Lumo.Cache", L"A .Lumo.Cache\\f.tmp", L"M .Lumo.Cache\\f.tmp",
      L"R .lumo.cache\\f.tmp"},
     {}},
    {"DownloadPutInPlaceFromTheCacheIsNothing",
     {L"f.txt"},
     {L"N .Lumo.Cache\\0A1B>f.txt", L"N f.txt>.Lumo.Cache\\0A1B"},
     {}},
    {"SlashesAndTrailingSeparatorsAreNormalised", {L"d\\"}, {L"A d\\", L"A d/"}, {L"dir 1 d"}},
};

void PrintTo(const ListenerCase& c, std::ostream* os) { *os << c.name; }

class ListenerTable : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(ListenerTable, PostsWhatTheTaskManagerNeeds) {
  const ListenerCase& c = GetParam();
  ListenerFixture f;
  for (const std::wstring& reported : c.reports) f.Report(reported);
  for (const std::wstring& made : c.onDisk) f.Make(made);
  // Two passes: a batch ending with a file renamed away waits one.
  f.listener_.DispatchPending();
  f.listener_.DispatchPending();
  EXPECT_EQ(c.posted, f.posted_);
  // The batch is gone after its pass.
  f.posted_.clear();
  f.listener_.DispatchPending();
  EXPECT_TRUE(f.posted_.empty());
}

INSTANTIATE_TEST_SUITE_P(FileChangeListener, ListenerTable, ::testing::ValuesIn(kListenerCases),
                         [](const ::testing::TestParamInfo<ListenerCase>& info) { return std::string(info.param.name); });

// A file the engine placed itself makes no task while it is as placed; a write since makes its
// task as any change does, and a placement answers one report only.
TEST(FileChangeListenerTest, AFilePlacedByTheEngineMakesNoTaskUntilSomethingWritesIt) {
  struct Case {
    const char* what;
    std::vector<std::wstring> passes;  // the reports of each pass, one per pass
    bool writtenAfterPlacing;
    std::vector<std::wstring> posted;
  };
  const Case cases[] = {
      {"reported as added", {L"A f.txt"}, false, {}},
      {"reported as changed", {L"M f.txt"}, false, {}},
      {"reported again in a later pass", {L"A f.txt", L"M f.txt"}, false, {L"file 8 f.txt"}},
      {"written after it was placed", {L"A f.txt"}, true, {L"file 1 f.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListenerFixture f;
    f.Make(L"f.txt");
    const std::wstring path = f.Path(L"f.txt");
    uint64_t size = 0, written = 0;
    ASSERT_TRUE(GetFileSize64(FilePath(path), &size));
    ASSERT_TRUE(GetFileTimes(FilePath(path), nullptr, nullptr, &written));
    OwnPlacements::Instance().Remember(path, size, written);
    if (c.writtenAfterPlacing) {
      // Same length; a write moves the last-write time (set here, as a write an instant later
      // may keep the same tick of a coarse clock).
      ASSERT_TRUE(ScopedTempDir::WriteText(path, "y"));
      HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, file);
      FILETIME later;
      later.dwLowDateTime = static_cast<DWORD>(written + 10000000);
      later.dwHighDateTime = static_cast<DWORD>((written + 10000000) >> 32);
      EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
      CloseHandle(file);
    }
    for (const std::wstring& report : c.passes) {
      f.Report(report);
      f.listener_.DispatchPending();
    }
    EXPECT_EQ(c.posted, f.posted_);
  }
}

// An editor's safe save cut by a pass after the original was renamed away: the rename waits one
// pass for the rest, and the whole save is one modification. A rename nothing follows goes on
// the pass after.
TEST(FileChangeListenerTest, AFileRenamedAwayWaitsOnePassForTheRestOfASafeSave) {
  ListenerFixture f;
  f.Make(L"doc.txt");
  f.Make(L"~t.tmp");
  f.Report(L"A ~t.tmp");
  f.Report(L"M ~t.tmp");
  ASSERT_TRUE(MoveFileW(f.Path(L"doc.txt").c_str(), f.Path(L"~b.tmp").c_str()));
  f.Report(L"N doc.txt>~b.tmp");
  f.listener_.DispatchPending();
  EXPECT_TRUE(f.posted_.empty());
  ASSERT_TRUE(MoveFileW(f.Path(L"~t.tmp").c_str(), f.Path(L"doc.txt").c_str()));
  ASSERT_TRUE(DeleteFileW(f.Path(L"~b.tmp").c_str()));
  f.Report(L"N ~t.tmp>doc.txt");
  f.Report(L"R ~b.tmp");
  f.listener_.DispatchPending();
  EXPECT_EQ(std::vector<std::wstring>{L"file 8 doc.txt"}, f.posted_);

  f.posted_.clear();
  ASSERT_TRUE(MoveFileW(f.Path(L"doc.txt").c_str(), f.Path(L"renamed.txt").c_str()));
  f.Report(L"N doc.txt>renamed.txt");
  f.listener_.DispatchPending();
  EXPECT_TRUE(f.posted_.empty());
  f.listener_.DispatchPending();
  EXPECT_EQ(std::vector<std::wstring>{L"file 4 doc.txt>renamed.txt"}, f.posted_);
}

// A comparison that looked while the user renamed and edited a file found the old name gone and
// the new one added. Its findings wait a whole pass and go out after what the watch reported
// meanwhile, so the rename's task comes first (and the task manager drops the removal of a name a
// queued rename takes away). While no listener dispatches, nothing is handed over.
TEST(FileChangeListenerTest, AComparisonsFindingsGoOutAfterTheWatchsReportsOfTheSameMoment) {
  ListenerFixture f;
  std::vector<FileChangeListener::FoundChange> none;
  EXPECT_FALSE(FileChangeListener::HandOverToRunningListener(none));
  f.Make(L"b.txt");
  f.listener_.HandOverFoundChanges({{FileChangeListener::kFolderSide, DiskEvent(kDiskEventRemoved, f.Path(L"a.txt"))},
                                    {FileChangeListener::kFileSide, DiskEvent(kDiskEventAdded, f.Path(L"b.txt"))}});
  f.listener_.DispatchPending();
  EXPECT_TRUE(f.posted_.empty());
  f.Report(L"N a.txt>b.txt");
  f.Report(L"M b.txt");
  f.listener_.DispatchPending();
  EXPECT_EQ((std::vector<std::wstring>{L"file 4 a.txt>b.txt", L"file 8 b.txt", L"dir 2 a.txt", L"file 1 b.txt"}),
            f.posted_);
  f.posted_.clear();
  f.listener_.DispatchPending();
  EXPECT_TRUE(f.posted_.empty());

  // Handed to the running listener, they go out on its thread.
  ASSERT_TRUE(f.listener_.StartDispatch());
  std::vector<FileChangeListener::FoundChange> found{
      {FileChangeListener::kFileSide, DiskEvent(kDiskEventModified, f.Path(L"b.txt"))}};
  EXPECT_TRUE(FileChangeListener::HandOverToRunningListener(found));
  f.listener_.StopDispatch();
  EXPECT_FALSE(FileChangeListener::HandOverToRunningListener(found));
}

TEST(FileChangeListenerTest, LostChangesRunOfflineDetectionOnceOnTheNextPass) {
  ListenerFixture f;
  std::vector<std::wstring> runs;
  f.listener_.SetOfflineDetection(
      [&runs](const std::wstring& root, const std::wstring& cache) { runs.push_back(root + L"|" + cache); });
  f.listener_.DispatchPending();
  EXPECT_TRUE(runs.empty());
  f.listener_.OnChangesLost();
  f.listener_.OnChangesLost();
  f.listener_.DispatchPending();
  EXPECT_EQ(std::vector<std::wstring>{f.root_ + L"|" + SyncCacheFolderOf(f.root_)}, runs);
  f.listener_.DispatchPending();
  EXPECT_EQ(1u, runs.size());
}

TEST(FileChangeListenerTest, LostChangesOfAFolderThatIsGoneRunNoDetection) {
  // Compared with the records, a missing folder would read as everything removed.
  ListenerFixture f;
  int runs = 0;
  f.listener_.SetOfflineDetection([&runs](const std::wstring&, const std::wstring&) { ++runs; });
  ASSERT_TRUE(DeletePath(FilePath(f.root_), true));
  f.listener_.OnChangesLost();
  f.listener_.DispatchPending();
  EXPECT_EQ(0, runs);
}

// A report that names a place gone with its folder (under Wine, a change inside a folder renamed
// while watched comes under the folder's old path) cannot be posted: the deepest folder of it still
// here is compared with the records after the pass, each folder once, none beneath another.
TEST(FileChangeListenerTest, AReportWhoseFolderIsGoneLeadsToALookAtWhatIsLeft) {
  const struct {
    const char* what;
    std::vector<std::wstring> onDisk;
    std::vector<std::wstring> reports;
    std::vector<std::wstring> looked;  // relative; "" for the sync folder
  } cases[] = {
      {"an edit inside a top folder renamed", {L"K\\", L"K\\y.txt"}, {L"M H\\y.txt"}, {L""}},
      {"an add deep inside a folder renamed", {L"d\\K\\sub\\", L"d\\K\\sub\\n.txt"}, {L"A d\\H\\sub\\n.txt"}, {L"d"}},
      {"a rename inside a folder renamed", {L"d\\K\\", L"d\\K\\b.txt"}, {L"N d\\H\\a.txt>d\\H\\b.txt"}, {L"d"}},
      {"two folders, one beneath the other", {L"d\\K\\", L"d\\K\\y.txt"}, {L"M d\\H\\y.txt", L"M G\\y.txt"}, {L""}},
      {"a file gone from a folder still here", {L"d\\"}, {L"M d\\gone.txt", L"A d\\gone2.txt"}, {}},
      {"a change where the folder is", {L"d\\", L"d\\y.txt"}, {L"M d\\y.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListenerFixture f;
    std::vector<std::wstring> looked;
    f.listener_.SetOfflineDetection([&](const std::wstring& folder, const std::wstring& cache) {
      EXPECT_EQ(SyncCacheFolderOf(f.root_), cache);
      looked.push_back(folder == f.root_ ? L"" : f.Relative(folder));
    });
    for (const std::wstring& reported : c.reports) f.Report(reported);
    for (const std::wstring& made : c.onDisk) f.Make(made);
    f.listener_.DispatchPending();
    f.listener_.DispatchPending();
    EXPECT_EQ(c.looked, looked);
    looked.clear();
    f.listener_.DispatchPending();
    EXPECT_TRUE(looked.empty()) << "once";
  }
}

TEST(FileChangeListenerTest, DispatchThreadMergesPendingChanges) {
  ListenerFixture f;
  HANDLE posted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::wstring> events;
  f.listener_.SetPoster([&](FileChangeListener::DiskEventSide, const DiskEvent& event) {
    events.push_back(event.path);
    SetEvent(posted);
  });
  f.Make(L"f.txt");
  // Reported before the thread starts, so one pass takes both.
  f.Report(L"A f.txt");
  f.Report(L"M f.txt");
  ASSERT_TRUE(f.listener_.StartDispatch());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(posted, 10000));
  f.listener_.StopDispatch();
  EXPECT_EQ(std::vector<std::wstring>{f.Path(L"f.txt")}, events);
  CloseHandle(posted);
}

// The listener on its own thread, as the engine runs it: the sync folder taken away under the
// watch, another folder put at its path, the folder back, the watch ended.
TEST(FileChangeListenerFolderTest, WhatComesWhileTheFolderIsAwayIsDroppedAndTheOwnerIsTold) {
  ScopedTempDir dir;
  const std::wstring root = dir.Child(L"Sync"), away = dir.Child(L"Away");
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(root + L"\\a.txt", "a"));
  std::mutex lock;
  std::vector<std::wstring> posted;
  std::atomic<int> told{0};
  FileChangeListener listener(root, SyncCacheFolderOf(root));
  listener.SetPoster([&](FileChangeListener::DiskEventSide, const DiskEvent& event) {
    std::lock_guard<std::mutex> hold(lock);
    posted.push_back(std::to_wstring(event.type) + L" " + event.path);
  });
  listener.SetFolderTrouble([&] { ++told; });
  ASSERT_TRUE(listener.StartDispatch());
  // At least `count` tellings, and then a quiet while.
  auto waitTold = [&](int count) {
    const DWORD start = GetTickCount();
    while (told.load() < count && GetTickCount() - start < 10000) Sleep(20);
    Sleep(3 * FileChangeListener::kMergeIntervalMs);
    return told.load();
  };
  auto postedNow = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return posted;
  };

  // Away: its entries reported gone are not the user's deletes.
  ASSERT_TRUE(MoveFileW(root.c_str(), away.c_str()));
  listener.OnFileRemoved(root + L"\\a.txt");
  EXPECT_EQ(1, waitTold(1));
  // Another folder at its path: still not the watched one.
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  listener.OnFileRemoved(root + L"\\a.txt");
  EXPECT_EQ(2, waitTold(2));
  EXPECT_TRUE(postedNow().empty());
  // Back: told, and what comes now goes on. The listener opens the folder for a moment at each
  // look: the name of a folder deleted meanwhile stays taken until it closes it, as on Windows.
  ASSERT_TRUE(RemoveDirectoryW(root.c_str()));
  const DWORD moving = GetTickCount();
  while (!MoveFileW(away.c_str(), root.c_str()) && GetTickCount() - moving < 5000) Sleep(10);
  ASSERT_TRUE(ScopedTempDir::Exists(root + L"\\a.txt"));
  // A look that falls between the removal and the move back finds the folder away once more and
  // tells of it too (a loaded machine widens that gap): at least one more telling, then quiet.
  const int back = waitTold(3);
  EXPECT_GE(back, 3);
  ASSERT_TRUE(DeleteFileW((root + L"\\a.txt").c_str()));
  listener.OnFileRemoved(root + L"\\a.txt");
  const DWORD start = GetTickCount();
  while (postedNow().empty() && GetTickCount() - start < 10000) Sleep(20);
  EXPECT_EQ(std::vector<std::wstring>{L"2 " + root + L"\\a.txt"}, postedNow());
  // The watch gave up: told once.
  listener.OnWatchEnded();
  EXPECT_EQ(back + 1, waitTold(back + 1));
  listener.StopDispatch();
}

}  // namespace
