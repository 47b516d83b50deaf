#include "VOReduRozo/watching/OfflineChangeDetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Util/FolderListing.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FolderTestTree.h"

namespace {
namespace offline_change_detect_test {

// Collects the reported differences as "kind relative-path" lines, sorted.
class RecordingSink : public OfflineChangeSink {
 public:
  explicit RecordingSink(const std::wstring& root) : root_(root) {}
  void OnFileModified(const std::wstring& path) override { Add(L"modified ", path); }
  void OnFileAdded(const std::wstring& path) override { Add(L"file added ", path); }
  void OnDirAdded(const std::wstring& path) override { Add(L"dir added ", path); }
  void OnPathRemoved(const std::wstring& path) override { Add(L"removed ", path); }
  void OnPathMoved(const std::wstring& old_path, const std::wstring& new_path, bool folder) override {
    Add(folder ? L"dir moved " : L"file moved ", old_path + L">" + Relative(new_path));
  }
  std::vector<std::wstring> Sorted() const {
    std::vector<std::wstring> sorted = events;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<std::wstring> events;  // in the order reported

 private:
  void Add(const wchar_t* kind, const std::wstring& path) { events.push_back(kind + Relative(path)); }
  std::wstring Relative(const std::wstring& path) const {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size() + 1) : path;
  }
  std::wstring root_;
};

class OfflineChangeDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = SyncCacheFolderOf(account_.root());
    ASSERT_TRUE(EnsureSyncCacheFolder(cache_));
    ASSERT_TRUE(tree_.Dir(2, 1, L"docs"));
    ASSERT_TRUE(tree_.File(3, 2, L"docs\\edited.txt", "old"));
    ASSERT_TRUE(tree_.File(4, 2, L"docs\\untouched.txt", "same"));
    ASSERT_TRUE(tree_.File(5, 1, L"deleted.txt", "gone soon"));
    ASSERT_TRUE(tree_.Dir(6, 1, L"private"));
    ASSERT_TRUE(tree_.File(7, 6, L"private\\secret.txt", "s"));
  }

  // Moves the file's last-write time `seconds` away from what its record holds.
  void Touch(const std::wstring& relative, int seconds) {
    HANDLE file = CreateFileW(account_.Path(relative).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const uint64_t recorded = tree_.Row(relative).ullLocalMTime;
    const uint64_t moved = recorded + static_cast<int64_t>(seconds) * 10000000;
    FILETIME time{static_cast<DWORD>(moved), static_cast<DWORD>(moved >> 32)};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }

  std::vector<std::wstring> Detect(const FolderLister& lister = &ListFolder) {
    RecordingSink sink(account_.root());
    DetectOfflineChanges(*account_.files(), account_.root(), cache_, sink, lister);
    return sink.Sorted();
  }

  TestAccount account_;
  FolderTestTree tree_{account_};
  std::wstring cache_;
};

TEST_F(OfflineChangeDetectTest, NothingChangedReportsNothing) { EXPECT_TRUE(Detect().empty()); }

TEST_F(OfflineChangeDetectTest, ReportsEachKindOfChangeOnce) {
  ScopedTempDir::WriteText(account_.Path(L"docs\\edited.txt"), "edited offline");
  Touch(L"docs\\edited.txt", 60);
  ASSERT_TRUE(DeleteFileW(account_.Path(L"deleted.txt").c_str()));
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"docs\\new").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"docs\\new\\one.txt"), "1"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"docs\\new\\two.txt"), "2"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"top.txt"), "new at the top"));
  // Nothing inside the cache folder counts, nor the folder itself.
  ASSERT_TRUE(ScopedTempDir::WriteText(cache_ + L"\\0123456789ABCDEF", "a download on its way"));
  EXPECT_EQ((std::vector<std::wstring>{L"dir added docs\\new", L"file added docs\\new\\one.txt",
                                       L"file added docs\\new\\two.txt", L"file added top.txt",
                                       L"modified docs\\edited.txt", L"removed deleted.txt"}),
            Detect());
}

// Any difference of size or last-write time is a change: a file replaced by an older copy
// (restored from a backup, copied with its times kept) was taken for unchanged, and its content
// never went up.
TEST_F(OfflineChangeDetectTest, AFileNotAsSyncedInSizeOrTimeIsModified) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: left as synced
    int seconds;          // the last-write time against the record's
  } cases[] = {
      {"an older copy put back", "an older copy", -3600},
      {"an older copy of the same size", "SAME", -60},
      {"another size under the same time", "longer than it was", 0},
      {"a later edit", "edited", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"docs\\untouched.txt"), c.content));
    Touch(L"docs\\untouched.txt", c.seconds);
    EXPECT_EQ(std::vector<std::wstring>{L"modified docs\\untouched.txt"}, Detect());
  }
}

TEST_F(OfflineChangeDetectTest, AFolderThatCannotBeListedReportsNoRemovalsBeneathIt) {
  ASSERT_TRUE(DeleteFileW(account_.Path(L"private\\secret.txt").c_str()));
  ASSERT_TRUE(DeleteFileW(account_.Path(L"docs\\untouched.txt").c_str()));
  const std::wstring unreadable = account_.Path(L"private");
  const FolderLister denied = [&](const std::wstring& folder, std::vector<FolderEntry>* entries) {
    if (folder == unreadable) {
      entries->clear();
      return false;  // as for access denied
    }
    return ListFolder(folder, entries);
  };
  // The listed folder still reports its own removal; the unreadable one reports none.
  EXPECT_EQ(std::vector<std::wstring>{L"removed docs\\untouched.txt"}, Detect(denied));
}

TEST_F(OfflineChangeDetectTest, AMissingSyncFolderReportsNothing) {
  ScopedTempDir::DeleteTree(account_.root());
  EXPECT_TRUE(Detect().empty());
}

TEST_F(OfflineChangeDetectTest, ANewFolderIsReportedBeforeWhatIsInIt) {
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"fresh").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"fresh\\inner").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"fresh\\inner\\f.txt"), "f"));
  RecordingSink sink(account_.root());
  DetectOfflineChanges(*account_.files(), account_.root(), cache_, sink);
  EXPECT_EQ((std::vector<std::wstring>{L"dir added fresh", L"dir added fresh\\inner", L"file added fresh\\inner\\f.txt"}),
            sink.events);
}


// An entry renamed or moved while nothing watched is one rename or move, not a removal and an add:
// the server's entry keeps its id and whatever another client put in a moved folder.
struct OfflineMoveCase {
  const char* name;
  std::vector<std::pair<const wchar_t*, const wchar_t*>> moves;  // done in order
  std::vector<std::wstring> expected;                            // in the order reported
};

void PrintTo(const OfflineMoveCase& c, std::ostream* os) { *os << c.name; }

class OfflineMovesTest : public OfflineChangeDetectTest, public ::testing::WithParamInterface<OfflineMoveCase> {
 protected:
  void SetUp() override {
    OfflineChangeDetectTest::SetUp();
    ASSERT_TRUE(tree_.Dir(8, 1, L"empty"));
    // Each file recorded as synced: its size and last-write time.
    for (const wchar_t* file : {L"docs\\edited.txt", L"docs\\untouched.txt", L"deleted.txt", L"private\\secret.txt"}) {
      FileRecord row = tree_.Row(file);
      WIN32_FILE_ATTRIBUTE_DATA data;
      ASSERT_TRUE(GetFileAttributesExW(row.strLocalPath.c_str(), GetFileExInfoStandard, &data));
      row.ullLocalMTime = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
      row.ullLocalSize = data.nFileSizeLow;
      ASSERT_TRUE(account_.files()->SetFileRecordAsGiven(row, kFileLocalMTime | kFileLocalSize));
    }
  }
};

TEST_P(OfflineMovesTest, IsReportedAsOneMove) {
  for (const auto& move : GetParam().moves) {
    ASSERT_TRUE(MoveFileW(account_.Path(move.first).c_str(), account_.Path(move.second).c_str())) << move.first;
  }
  RecordingSink sink(account_.root());
  DetectOfflineChanges(*account_.files(), account_.root(), cache_, sink);
  EXPECT_EQ(GetParam().expected, sink.events);
}

const OfflineMoveCase kOfflineMoveCases[] = {
    {"FolderRenamed", {{L"docs", L"papers"}}, {L"dir moved docs>papers"}},
    {"FolderMovedUnderANewName", {{L"docs", L"private\\papers"}}, {L"dir moved docs>private\\papers"}},
    {"EmptyFolderRenamed", {{L"empty", L"void"}}, {L"dir moved empty>void"}},
    {"FileRenamed", {{L"deleted.txt", L"kept.txt"}}, {L"file moved deleted.txt>kept.txt"}},
    {"FileMovedUnderANewName", {{L"deleted.txt", L"private\\kept.txt"}}, {L"file moved deleted.txt>private\\kept.txt"}},
    // A file renamed in a folder that moved too: the folder's move alone; its task compares what
    // the folder holds once the records followed it.
    {"FolderMovedWithAFileRenamedInIt",
     {{L"docs\\untouched.txt", L"docs\\renamed.txt"}, {L"docs", L"private\\papers"}},
     {L"dir moved docs>private\\papers"}},
    // Two empty folders in different places are not known to be one.
    {"EmptyFolderMovedIsARemovalAndAnAdd", {{L"empty", L"docs\\void"}}, {L"removed empty", L"dir added docs\\void"}},
    {"FileMovedIntoAFolderMovedToo",
     {{L"deleted.txt", L"docs\\kept.txt"}, {L"docs", L"papers"}},
     {L"dir moved docs>papers", L"file moved deleted.txt>papers\\kept.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OfflineMovesTest, ::testing::ValuesIn(kOfflineMoveCases),
                         [](const ::testing::TestParamInfo<OfflineMoveCase>& info) { return info.param.name; });

TEST_F(OfflineMovesTest, AnEditedFileRenamedIsARemovalAndAnAdd) {
  ASSERT_TRUE(MoveFileW(account_.Path(L"deleted.txt").c_str(), account_.Path(L"kept.txt").c_str()));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"kept.txt"), "edited as well"));
  EXPECT_EQ((std::vector<std::wstring>{L"file added kept.txt", L"removed deleted.txt"}), Detect());
}

}  // namespace offline_change_detect_test
}  // namespace
