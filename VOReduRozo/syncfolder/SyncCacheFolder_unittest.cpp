#include "VOReduRozo/syncfolder/SyncCacheFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Util/CodePage.h"
#include "Util/testing/ScopedTempDir.h"

namespace {

// The same folder by the drive Wine maps to the Unix root (Z:), where it keeps no short names;
// empty where the system is not Wine.
std::wstring ByTheUnixRootDrive(const std::wstring& path) {
  using UnixName = char* (*)(const wchar_t*);
  const auto unix_name =
      reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!unix_name) return std::wstring();
  char* name = unix_name(path.c_str());
  if (!name) return std::wstring();
  std::wstring drive_path = L"Z:" + MultiByteToWide(name, CP_UTF8);
  HeapFree(GetProcessHeap(), 0, name);
  for (wchar_t& c : drive_path) {
    if (c == L'/') c = L'\\';
  }
  return drive_path;
}

// A sync folder named outside the narrow code page, on a volume without short names: every
// download into its cache folder failed (the transfer engines could not open the path they were
// given). Downloads land in the engine's own folder then; where the cache folder's path reaches
// them whole (in the code page, or by its short name), they land there as before.
TEST(SyncCacheFolderTest, DownloadsLandWhereTheTransferEnginesCanWrite) {
  ScopedTempDir dir;
  const std::wstring app = dir.Child(L"app");
  ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
  const std::wstring plain = dir.Child(L"Sync");
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  EXPECT_EQ(SyncCacheFolderOf(plain), DownloadCacheFolderFor(plain, app));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(SyncCacheFolderOf(plain)));

  // Gone: nothing comes down until it is back, and nothing is made in its place.
  EXPECT_EQ(L"", DownloadCacheFolderFor(dir.Child(L"gone"), app));
  EXPECT_FALSE(ScopedTempDir::Exists(dir.Child(L"gone")));

  const std::wstring named = dir.Child(L"Lumo\x540C\x6B65");
  ASSERT_TRUE(CreateDirectoryW(named.c_str(), nullptr));
  const std::wstring cache = SyncCacheFolderOf(named);
  const std::wstring chosen = DownloadCacheFolderFor(named, app);
  if (FolderSurvivesNarrowPaths(cache)) {
    EXPECT_EQ(cache, chosen);
  } else {
    EXPECT_EQ(app + L"\\" + kDownloadCacheFolderName, chosen);
  }

  const std::wstring unix_drive = ByTheUnixRootDrive(named);
  if (unix_drive.empty()) GTEST_SKIP() << "not under Wine: no drive without short names to try";
  if (GetACP() == 936 || GetACP() == 54936 || GetACP() == 65001) GTEST_SKIP() << "the code page holds the name";
  EXPECT_FALSE(FolderSurvivesNarrowPaths(SyncCacheFolderOf(unix_drive)));
  EXPECT_EQ(app + L"\\" + kDownloadCacheFolderName, DownloadCacheFolderFor(unix_drive, app));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(app + L"\\" + kDownloadCacheFolderName));
  // Without a folder of its own the engine keeps the sync folder's.
  EXPECT_EQ(SyncCacheFolderOf(unix_drive), DownloadCacheFolderFor(unix_drive, L""));
}

}  // namespace
