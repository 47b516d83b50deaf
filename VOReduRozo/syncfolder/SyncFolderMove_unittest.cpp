// Moving the sync folder on the disk: a rename on one drive, a checked copy and a delete to
// another drive letter (Wine's Z: names the same files under a second letter), with a file held
// open by another program as editors and viewers hold them.

#include "VOReduRozo/syncfolder/SyncFolderMove.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/testing/AnotherDrive.h"

namespace {

// A small sync folder: two files at the top, one a level down, and the engine's cache folder.
void MakeSyncFolderTree(const std::wstring& root) {
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\.Lumo.Cache").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(root + L"\\keep.txt", "kept"));
  ASSERT_TRUE(ScopedTempDir::WriteText(root + L"\\held.docx", "open in an editor"));
  ASSERT_TRUE(ScopedTempDir::WriteText(root + L"\\sub\\deep.txt", "deeper"));
  ASSERT_TRUE(ScopedTempDir::WriteText(root + L"\\.Lumo.Cache\\partial", "half a download"));
}

TEST(SyncFolderMoveTest, TheOldFolderLosesNothingUntilTheNewPlaceIsWhole) {
  struct Case {
    const char* name;
    bool otherDrive;
    DWORD heldShare;  // how another program holds held.docx open; 0xFFFFFFFF: not at all
    SyncFolderMoveResult result;
  };
  const DWORD kNotHeld = 0xFFFFFFFF;
  const Case cases[] = {
      {"same drive: a rename", false, kNotHeld, SyncFolderMoveResult::kMoved},
      {"another drive: copied and deleted", true, kNotHeld, SyncFolderMoveResult::kMoved},
      {"another drive, a file others may read but not delete", true, FILE_SHARE_READ,
       SyncFolderMoveResult::kMovedWithLeftovers},
      {"another drive, a file no one else may read", true, 0, SyncFolderMoveResult::kNotMoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir folder;
    const std::wstring from = folder.Child(L"Sync");
    MakeSyncFolderTree(from);
    std::wstring to = folder.Child(L"Moved");
    if (c.otherDrive) {
      to = PathOnAnotherDrive(folder.path());
      if (to.empty()) GTEST_SKIP() << "no second drive letter (Wine's Z:)";
      to += L"\\Moved";
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.heldShare != kNotHeld) {
      held = CreateFileW((from + L"\\held.docx").c_str(), GENERIC_READ, c.heldShare, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
    }
    const SyncFolderMoveOutcome outcome = MoveSyncFolder(from, to);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

    EXPECT_EQ(c.result, outcome.result);
    if (c.result == SyncFolderMoveResult::kNotMoved) {
      EXPECT_NE(0u, outcome.error);
      EXPECT_FALSE(ScopedTempDir::Exists(to));  // the partial copy went again
      for (const wchar_t* name : {L"\\keep.txt", L"\\held.docx", L"\\sub\\deep.txt", L"\\.Lumo.Cache\\partial"}) {
        EXPECT_TRUE(ScopedTempDir::Exists(from + name)) << "lost from the old folder";
      }
      continue;
    }
    EXPECT_EQ("kept", ScopedTempDir::ReadText(to + L"\\keep.txt"));
    EXPECT_EQ("open in an editor", ScopedTempDir::ReadText(to + L"\\held.docx"));
    EXPECT_EQ("deeper", ScopedTempDir::ReadText(to + L"\\sub\\deep.txt"));
    if (c.result == SyncFolderMoveResult::kMovedWithLeftovers) {
      ASSERT_EQ(1u, outcome.leftovers.size());
      EXPECT_EQ(from + L"\\held.docx", outcome.leftovers[0]);
      EXPECT_TRUE(ScopedTempDir::Exists(from + L"\\held.docx"));
      EXPECT_FALSE(ScopedTempDir::Exists(from + L"\\keep.txt"));
      EXPECT_FALSE(ScopedTempDir::Exists(from + L"\\sub"));
    } else {
      EXPECT_TRUE(outcome.leftovers.empty());
      EXPECT_FALSE(ScopedTempDir::Exists(from));
    }
    // A copy leaves the engine's partial downloads behind (with the old tree).
    if (c.otherDrive) {
      EXPECT_FALSE(ScopedTempDir::Exists(to + L"\\.Lumo.Cache"));
    }
  }
}

TEST(SyncFolderMoveTest, ATakenPlaceIsNotMovedInto) {
  ScopedTempDir folder;
  const std::wstring from = folder.Child(L"Sync");
  MakeSyncFolderTree(from);
  const std::wstring taken = folder.Child(L"Taken");
  ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
  EXPECT_EQ(SyncFolderMoveResult::kNotMoved, MoveSyncFolder(from, taken).result);
  EXPECT_EQ(SyncFolderMoveResult::kNotMoved, MoveSyncFolder(from, from + L"\\sub\\inside").result);
  EXPECT_TRUE(ScopedTempDir::Exists(from + L"\\keep.txt"));
}

}  // namespace
