/*
 * Tests LookAtSyncFolder against a real folder tree with matching records, made through
 * TestAccount and FolderTestTree. Each case builds a fresh tree and changes the disk but not the
 * records. So `recorded` stays 41 while `gone` and the state follow what was deleted.
 */
#include "VOReduRozo/syncfolder/SyncFolderLoss.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Util/FolderListing.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FolderTestTree.h"

namespace {

// A file inside "docs", relative to the sync root.
std::wstring DocName(uint32_t i) { return L"docs\\d" + std::to_wstring(i) + L".txt"; }
// A file directly in the sync root.
std::wstring TopName(uint32_t i) { return L"t" + std::to_wstring(i) + L".txt"; }

// A synced tree of 41 entries: "docs" with 30 files, and 10 files beside it.
struct LossTree {
  // Makes the "docs" folder with id 2 under the root's id 1, files 100 to 129 under it, and files
  // 200 to 209 under the root. That is 1 + 30 + 10 = 41 records. The cache folder exists on disk
  // but has no records.
  LossTree() {
    cache = SyncCacheFolderOf(account.root());
    // `made` is chained with &&, so once one step fails the later ones are skipped and the test
    // stops at ASSERT_TRUE(tree.made).
    made = EnsureSyncCacheFolder(cache) && tree.Dir(2, 1, L"docs");
    for (uint32_t i = 0; i < 30; ++i) made = made && tree.File(100 + i, 2, DocName(i), "d");
    for (uint32_t i = 0; i < 10; ++i) made = made && tree.File(200 + i, 1, TopName(i), "t");
  }
  // The path is relative to the account's sync root.
  bool Delete(const std::wstring& relative) { return DeleteFileW(account.Path(relative).c_str()) != FALSE; }
  bool DeleteFolder(const std::wstring& path) {
    ScopedTempDir::DeleteTree(path);
    return !ScopedTempDir::Exists(path);
  }
  // The default lister reads the real disk. Tests can pass one that refuses chosen folders.
  SyncFolderLook Look(const FolderLister& lister = &ListFolder) {
    return LookAtSyncFolder(*account.files(), account.root(), cache, lister);
  }

  TestAccount account;
  FolderTestTree tree{account};
  std::wstring cache;
  bool made = false;
};

TEST(SyncFolderLossTest, WhatIsGoneDecides) {
  struct Case {
    const char* what;
    std::function<bool(LossTree&)> change;
    SyncFolderState state;
    size_t gone;
  } cases[] = {
      {"nothing changed", [](LossTree&) { return true; }, SyncFolderState::kIntact, 0},
      {"a few files deleted", [](LossTree& t) { return t.Delete(TopName(0)) && t.Delete(DocName(3)); },
       SyncFolderState::kIntact, 2},
      {"20 entries gone, less than half",
       [](LossTree& t) {
         bool ok = true;
         // The Delete call comes before `&& ok`, so every file is still tried after one fails.
         // Here 20 of 41 gone meets the minimum, but 2000 is not more than 2050, so the result is
         // intact.
         for (uint32_t i = 0; i < 20; ++i) ok = t.Delete(DocName(i)) && ok;
         return ok;
       },
       SyncFolderState::kIntact, 20},
      {"a folder holding most of it deleted",
       [](LossTree& t) { return t.DeleteFolder(t.account.Path(L"docs")); }, SyncFolderState::kEmptied, 31},
      {"everything moved out, the cache folder and a new file left",
       [](LossTree& t) {
         // The "docs" row plus its 30 files make 31 gone.
         bool ok = t.DeleteFolder(t.account.Path(L"docs"));
         for (uint32_t i = 0; i < 10; ++i) ok = t.Delete(TopName(i)) && ok;
         // Every record is gone (41 of 41). The new file and the cache folder cannot save the
         // root, since neither is recorded.
         return ok && ScopedTempDir::WriteText(t.account.Path(L"new.txt"), "n");
       },
       SyncFolderState::kEmptied, 41},
      {"the folder deleted", [](LossTree& t) { return t.DeleteFolder(t.account.root()); },
       SyncFolderState::kMissing, 41},
      {"the folder deleted and made again empty",
       [](LossTree& t) {
         // The root lists, but "docs" and every file are missing, so all 41 count as gone and the
         // result is emptied, not missing.
         return t.DeleteFolder(t.account.root()) && CreateDirectoryW(t.account.root().c_str(), nullptr);
       },
       SyncFolderState::kEmptied, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, because each change destroys part of it.
    LossTree tree;
    ASSERT_TRUE(tree.made);
    ASSERT_TRUE(c.change(tree));
    const SyncFolderLook look = tree.Look();
    EXPECT_EQ(c.state, look.state);
    // `recorded` comes from the records, which no case touches.
    EXPECT_EQ(41u, look.recorded);
    EXPECT_EQ(c.gone, look.gone);
  }
}

TEST(SyncFolderLossTest, AnUnreadableFolderIsMissing) {
  LossTree tree;
  ASSERT_TRUE(tree.made);
  const std::wstring root = tree.account.root();
  // Only the root is refused, and entries are cleared first. Subfolders still list, yet the result
  // must be missing.
  const FolderLister denied = [&](const std::wstring& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    return folder != root && ListFolder(folder, entries);
  };
  EXPECT_EQ(SyncFolderState::kMissing, tree.Look(denied).state);
}

// With no records the root is intact even after it is deleted from disk, because a fresh account
// records nothing beneath it.
TEST(SyncFolderLossTest, AFolderWithoutRecordsIsNeverLost) {
  TestAccount account;
  ScopedTempDir::DeleteTree(account.root());
  const SyncFolderLook look = LookAtSyncFolder(*account.files(), account.root(), SyncCacheFolderOf(account.root()));
  EXPECT_EQ(SyncFolderState::kIntact, look.state);
  EXPECT_EQ(0u, look.recorded);
}

}  // namespace
