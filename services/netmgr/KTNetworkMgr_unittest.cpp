/*
 * Exercises the loader against real copies of the built library placed in temporary folders. The
 * first folder in the list that holds a copy is used, and relative folders and the current folder
 * are never searched. A missing library leaves every call empty and logs the failure, and a
 * library without its creator is freed. The default search list is the test program's folder, then
 * the install folder from the redirected registry. ANSI conversion is checked as well.
 */
#include "services/netmgr/KTNetworkMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/SuiteRegistry.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"

namespace {

using Network::CKTNetworkMgr;


// The test program's folder holds the built library; it is also the first folder of the default
// search.
std::wstring BuiltLibrary() { return TestProgramFolder() + L"\\KTNetworkMgr.dll"; }

std::wstring LoadedPath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, n);
}

// The comparison ignores case, since a path from GetModuleFileNameW may differ from the test's
// path in case only.
bool SameFile(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Folders with or without a copy of our library, each under its own name.
class NetworkMgrLoaderTest : public ::testing::Test {
 protected:
  std::wstring FolderWithLibrary(const std::wstring& name) {
    const std::wstring folder = temp_.Child(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    // FALSE lets the copy overwrite an existing file.
    EXPECT_TRUE(CopyFileW(BuiltLibrary().c_str(), (folder + L"\\KTNetworkMgr.dll").c_str(), FALSE));
    return folder;
  }
  std::wstring EmptyFolder(const std::wstring& name) {
    const std::wstring folder = temp_.Child(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
  }
  ScopedTempDir temp_;
};

TEST_F(NetworkMgrLoaderTest, TheFirstFolderWithTheLibraryWins) {
  const std::wstring beside = FolderWithLibrary(L"beside");
  const std::wstring install = FolderWithLibrary(L"install");
  const std::wstring empty = EmptyFolder(L"empty");
  const struct {
    const char* name;
    std::vector<std::wstring> folders;
    std::wstring loaded;
  } cases[] = {
      {"beside the program first", {beside, install}, beside},
      {"then the install folder", {empty, install}, install},
      {"a relative folder is never searched", {L"beside", install}, install},
  };
  for (const auto& c : cases) {
    CKTNetworkMgr manager(c.folders);
    ASSERT_TRUE(manager.has_library_object()) << c.name;
    EXPECT_TRUE(SameFile(c.loaded + L"\\KTNetworkMgr.dll", LoadedPath(manager.module()))) << c.name;
  }
}

TEST_F(NetworkMgrLoaderTest, TheCurrentFolderIsIgnored) {
  const std::wstring planted = FolderWithLibrary(L"current");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
  {
    // The default search loads the copy beside the test program even though the current folder
    // holds one. The list with only an empty folder finds nothing, so there is no fallback to the
    // current folder.
    CKTNetworkMgr beside_the_program;
    CKTNetworkMgr nowhere(std::vector<std::wstring>{EmptyFolder(L"nothing")});
    // Restored before the assertions, so a failing ASSERT, which leaves the test early, does not
    // leave the current folder changed.
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(beside_the_program.has_library_object());
    EXPECT_TRUE(SameFile(BuiltLibrary(), LoadedPath(beside_the_program.module())));
    EXPECT_FALSE(nowhere.has_library_object());
  }
  SetCurrentDirectoryW(previous);
}

TEST_F(NetworkMgrLoaderTest, WithoutALibraryEveryCallIsEmptyAndTheFailureIsLogged) {
  core_log::ScopedLogCapture log;
  CKTNetworkMgr manager(std::vector<std::wstring>{EmptyFolder(L"a"), EmptyFolder(L"b")});
  EXPECT_FALSE(manager.has_library_object());
  EXPECT_EQ(nullptr, manager.module());
  EXPECT_TRUE(log.Contains("KTNetworkMgr"));
  EXPECT_EQ(0, manager.Operation3(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(0, manager.SendRequest(Network::kCommandAccountDetails, nullptr, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(0, manager.Operation5(1, 2, 3, 4, 5));
  EXPECT_EQ(0, manager.RemoveCallback(nullptr));
  manager.Operation1(1);
  manager.Operation2(2);
  manager.Operation7();
  manager.SetAccountNumber(10001);
}

TEST_F(NetworkMgrLoaderTest, ALibraryWithoutItsCreatorIsUnloadedAtOnce) {
  const std::wstring folder = TestProgramFolder() + L"\\no_creator";
  // The creator-less build of the library must already sit in this subfolder.
  ASSERT_TRUE(ScopedTempDir::Exists(folder + L"\\KTNetworkMgr.dll"));
  CKTNetworkMgr manager(std::vector<std::wstring>{folder});
  EXPECT_FALSE(manager.has_library_object());
  EXPECT_EQ(nullptr, manager.module());
  // A null handle shows the loaded library's reference was released again.
  EXPECT_EQ(nullptr, GetModuleHandleW((folder + L"\\KTNetworkMgr.dll").c_str()));
}

TEST(NetworkMgrSearchFoldersTest, TheProgramsFolderThenTheInstallFolder) {
  // A per-process key under HKCU needs no machine-wide rights and keeps parallel runs from
  // colliding.
  const std::wstring prefix = L"Software\\LumoTest_netmgr_" + std::to_wstring(GetCurrentProcessId());
  SetMachineRegistryForTesting(HKEY_CURRENT_USER, prefix);
  const std::wstring install = L"C:\\Suite\\Install";
  RegSetKeyValueW(HKEY_CURRENT_USER, (prefix + L"\\" + kSuiteRegistryKey).c_str(), L"InstallDir", REG_SZ,
                  install.c_str(), DWORD((install.size() + 1) * sizeof(wchar_t)));
  const std::vector<std::wstring> folders = Network::NetworkMgrSearchFolders();
  // The redirection and the key are undone before the assertions, so a failure leaves neither
  // behind.
  SetMachineRegistryForTesting(nullptr, L"");
  RegDeleteTreeW(HKEY_CURRENT_USER, prefix.c_str());
  ASSERT_EQ(2u, folders.size());
  EXPECT_TRUE(SameFile(TestProgramFolder(), folders[0]));
  EXPECT_EQ(install, folders[1]);
}

TEST(WideToAnsiTest, ConvertsWholeTexts) {
  // Starting from "old" shows the output is replaced, not appended to.
  std::string out = "old";
  EXPECT_TRUE(Network::WideToAnsi(L"Lumo 10001", &out));
  EXPECT_EQ("Lumo 10001", out);
  // An empty text still succeeds, because its measured length of 1 covers only the terminator.
  EXPECT_TRUE(Network::WideToAnsi(L"", &out));
  EXPECT_EQ("", out);
  EXPECT_EQ("abc", Network::WideToAnsi(L"abc"));
}

}  // namespace
