#include "VOReduRozo/syncfolder/RecycleOrHold.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/testing/ScopedTempDir.h"

namespace {
namespace recycle_or_hold_test {

// Doubles of the shell's delete with "allow undo", as Windows answers it in each case.
std::wstring g_bin;  // the stand-in bin folder of MoveIntoBin
bool DeleteForGood(const FilePath& path) { return DeleteFileW(path.value().c_str()) != FALSE; }  // too large, no bin
bool Refuse(const FilePath&) { return false; }                                                    // in use
bool MoveIntoBin(const FilePath& path) {  // what the bin does on a volume that has one: a rename
  return MoveFileW(path.value().c_str(), (g_bin + L"\\" + path.BaseName().value()).c_str()) != FALSE;
}

class RecycleOrHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bin = dir_.Child(L"bin");
    ASSERT_TRUE(CreateDirectoryW(g_bin.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir_.Child(L"Sync").c_str(), nullptr));
  }
  void TearDown() override { SetRecycleCallForTesting(nullptr); }

  std::wstring Held(const std::wstring& name) const { return holding_ + L"\\" + name; }

  ScopedTempDir dir_;
  const std::wstring holding_ = dir_.Child(kHoldingFolderName);
};

// The holding folder lies beside the sync folder: on its volume, outside it.
TEST_F(RecycleOrHoldTest, TheHoldingFolderIsBesideTheSyncFolder) {
  const std::vector<std::wstring> folders = HoldingFoldersFor(dir_.Child(L"Sync"));
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(holding_, folders[0]);
  EXPECT_EQ(folders, HoldingFoldersFor(dir_.Child(L"Sync\\")));
  // A drive's root has no folder beside it: only the user's own data folder is left.
  const std::vector<std::wstring> of_root = HoldingFoldersFor(L"D:\\");
  for (const std::wstring& folder : of_root) EXPECT_NE(L"D:\\", folder.substr(0, 3));
}

// What the bin did decides where the file is: a file the bin holds leaves nothing behind, one the
// shell deleted for good is kept whole in the holding folder, one the shell refused stays.
TEST_F(RecycleOrHoldTest, AFileTheBinDoesNotHoldIsKeptInTheHoldingFolder) {
  struct Case {
    const char* bin;
    RecycleCall call;
    PutAway where;
    bool in_place;
    bool held;
  } cases[] = {
      {"takes it", &MoveIntoBin, PutAway::kRecycleBin, false, false},
      {"deletes for good", &DeleteForGood, PutAway::kHoldingFolder, false, true},
      {"refuses", &Refuse, PutAway::kStayed, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    const std::wstring file = dir_.Child(L"Sync\\report 1.txt");
    ASSERT_TRUE(ScopedTempDir::WriteText(file, "the only copy"));
    SetRecycleCallForTesting(c.call);
    const PutAwayResult put = RecycleOrHold(file, HoldingFoldersFor(dir_.Child(L"Sync")));
    EXPECT_EQ(c.where, put.where);
    EXPECT_EQ(c.in_place, ScopedTempDir::Exists(file));
    EXPECT_EQ(c.held, ScopedTempDir::Exists(Held(L"report 1.txt")));
    EXPECT_EQ(c.held, ScopedTempDir::Exists(holding_));  // made only while it holds something
    if (c.held) {
      EXPECT_EQ(Held(L"report 1.txt"), put.held);
      EXPECT_EQ("the only copy", ScopedTempDir::ReadText(put.held));
      ASSERT_TRUE(DeleteFileW(put.held.c_str()));
      ASSERT_TRUE(RemoveDirectoryW(holding_.c_str()));
    }
    DeleteFileW(file.c_str());
    DeleteFileW((g_bin + L"\\report 1.txt").c_str());
  }
}

// The shell's own bin: the file is gone from the sync folder and nothing stays behind (a bin that
// kept its files elsewhere than the file's volume, or none, leaves it in the holding folder).
TEST_F(RecycleOrHoldTest, TheShellsBinLeavesNothingBehindWhereItHoldsTheFile) {
  const std::wstring file = dir_.Child(L"Sync\\shell-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "to the bin"));
  const PutAwayResult put = RecycleOrHold(file, HoldingFoldersFor(dir_.Child(L"Sync")));
  EXPECT_FALSE(ScopedTempDir::Exists(file));
  if (put.where == PutAway::kHoldingFolder) {
    EXPECT_EQ("to the bin", ScopedTempDir::ReadText(put.held));
  } else {
    EXPECT_EQ(PutAway::kRecycleBin, put.where);
    EXPECT_FALSE(ScopedTempDir::Exists(Held(FilePath(file).BaseName().value())));
  }
}

// A file that has another name of the user's own elsewhere still counts its names rightly; a name
// taken in the holding folder is not replaced; a holding folder that cannot be made is passed over.
TEST_F(RecycleOrHoldTest, HeldFilesNeverReplaceOneAnother) {
  SetRecycleCallForTesting(&DeleteForGood);
  ASSERT_TRUE(CreateDirectoryW(holding_.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(Held(L"a.txt"), "held before"));
  const std::wstring file = dir_.Child(L"Sync\\a.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "second"));
  ASSERT_TRUE(CreateHardLinkW(dir_.Child(L"users own name.txt").c_str(), file.c_str(), nullptr));
  const std::wstring blocker = dir_.Child(L"a file");
  ASSERT_TRUE(ScopedTempDir::WriteText(blocker, ""));
  const PutAwayResult put = RecycleOrHold(file, {blocker + L"\\held", holding_});
  EXPECT_EQ(PutAway::kHoldingFolder, put.where);
  EXPECT_EQ(Held(L"a (2).txt"), put.held);
  EXPECT_EQ("second", ScopedTempDir::ReadText(put.held));
  EXPECT_EQ("held before", ScopedTempDir::ReadText(Held(L"a.txt")));

  EXPECT_EQ(PutAway::kNothingThere, RecycleOrHold(file, {holding_}).where);
}

// With no holding folder to keep a copy in, the file is not handed to the bin at all.
TEST_F(RecycleOrHoldTest, WithoutAHoldingFolderTheFileStays) {
  SetRecycleCallForTesting(&DeleteForGood);
  const std::wstring file = dir_.Child(L"Sync\\b.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "b"));
  EXPECT_EQ(PutAway::kStayed, RecycleOrHold(file, {}).where);
  EXPECT_EQ("b", ScopedTempDir::ReadText(file));
}

}  // namespace recycle_or_hold_test
}  // namespace
