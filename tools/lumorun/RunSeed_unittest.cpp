// The run's preparation, run again: the folder an account is bound to stays its folder (moved
// through the settings window, or gone for Lumo to ask about); only an account without one, or an
// explicit rebind, takes the given folder.
#include "tools/lumorun/RunSeed.h"

#include <gtest/gtest.h>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"

namespace {
namespace run_seed_test {

std::wstring StoredFolder(const std::wstring& database, uint32_t account) {
  CConfigDatabase opened(database);
  ConfigRecord row;
  return opened.GetConfig() && opened.GetConfig()->GetConfigRecord(std::to_wstring(account), row) ? row.strLocalPath
                                                                                                   : L"<none>";
}

TEST(RunSeedTest, AnAccountKeepsTheFolderItIsBoundTo) {
  ScopedTempDir temp;
  const std::wstring given = temp.Child(L"sync");
  const std::wstring moved = temp.Child(L"moved");
  const struct {
    const char* name;
    const wchar_t* stored;  // the account's folder before; null: no row yet
    bool moved_exists;
    bool rebind;
    std::wstring bound;
  } cases[] = {
      {"a new account", nullptr, false, false, given},
      {"an account without a folder", L"", false, false, given},
      {"a folder moved through the settings window", moved.c_str(), true, false, moved},
      {"a bound folder that is gone: Lumo asks", moved.c_str(), false, false, moved},
      {"an explicit rebind", moved.c_str(), true, true, given},
  };
  for (const auto& c : cases) {
    // Each case gets its own database, named by its index (Config-0.db to Config-4.db), so no row
    // from one case reaches the next.
    const std::wstring database = temp.Child(std::wstring(L"Config-") + std::to_wstring(&c - cases) + L".db");
    // Both folders are removed first, so afterwards only what the case creates and what
    // BindAccountRow makes exists.
    DeletePath(FilePath(given), true);
    DeletePath(FilePath(moved), true);
    if (c.moved_exists) ASSERT_TRUE(CreateDirectoryW(moved.c_str(), nullptr)) << c.name;
    // A null stored folder leaves the table without the account's row; L"" adds a row with no
    // folder, and that row still binds the given folder.
    if (c.stored) {
      CConfigDatabase opened(database);
      ASSERT_TRUE(opened.GetConfig()) << c.name;
      ConfigRecord row;
      row.strVUNumber = L"10001";
      row.strLocalPath = c.stored;
      ASSERT_TRUE(opened.GetConfig()->AddConfigRecord(row)) << c.name;
    }
    RunSeedOptions options;
    options.account = 10001;
    options.sync_folder = given;
    options.rebind_folder = c.rebind;
    std::wstring bound;
    ASSERT_TRUE(BindAccountRow(database, options, &bound)) << c.name;
    EXPECT_EQ(c.bound, bound) << c.name;
    EXPECT_EQ(c.bound, StoredFolder(database, 10001)) << c.name;
    // The given folder must exist exactly when it was bound, and the moved one exactly when the
    // case created it.
    EXPECT_EQ(c.bound == given, DirectoryExists(FilePath(given))) << c.name << ": only a folder bound now is made";
    EXPECT_EQ(c.moved_exists, DirectoryExists(FilePath(moved))) << c.name << ": a gone folder is not made again";
    // Every case must leave the common row "0" in the table.
    EXPECT_NE(L"<none>", StoredFolder(database, 0)) << c.name << ": the common row";
  }
}

}  // namespace run_seed_test
}  // namespace
