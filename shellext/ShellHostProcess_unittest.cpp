/*
 * Checks the host rule against a fixed list of system paths, so the cases do not depend on this
 * machine's Windows folder. Then it checks the real list, and that the test program itself is
 * refused.
 */
#include "shellext/ShellHostProcess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "Util/testing/TestProgram.h"

namespace shellext {
namespace {

struct HostCase {
  const wchar_t* process;
  bool allowed;
};

TEST(ShellHostProcessTest, OnlyExplorerTheSystemLoadersAndLumo) {
  const std::vector<std::wstring> system = {L"C:\\Windows\\explorer.exe", L"C:\\Windows\\system32\\regsvr32.exe",
                                            L"C:\\Windows\\system32\\verclsid.exe"};
  // Full paths must name those exact files, so explorer.exe in C:\Tools fails. The Lumo.exe rule
  // looks only at the file name, takes '/' as a separator too, and does not count a folder named
  // Lumo.exe.
  const HostCase cases[] = {
      {L"C:\\Windows\\explorer.exe", true},
      {L"c:\\windows\\EXPLORER.EXE", true},
      {L"C:\\Windows\\system32\\regsvr32.exe", true},
      {L"C:\\Windows\\system32\\verclsid.exe", true},
      {L"C:\\Program Files\\Halvix\\Lumo\\Lumo.exe", true},
      {L"D:\\x\\lumo.EXE", true},
      {L"C:\\Windows\\SysWOW64\\regsvr32.exe", false},  // not the same file
      {L"C:\\Tools\\explorer.exe", false},
      {L"C:\\Windows\\notepad.exe", false},
      {L"C:\\Program Files\\Lumo\\LumoTransfer.exe", false},
      {L"C:\\Lumo.exe\\evil.exe", false},              // a folder of that name
      {L"C:\\Tools\\NotLumo.exe", false},
      {L"C:\\Tools\\Lumo.exe.bak.exe", false},
      {L"C:/Program Files/Lumo/Lumo.exe", true},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.allowed, IsAllowedHostPath(c.process, system)) << c.process;
}

TEST(ShellHostProcessTest, SystemPathsLieUnderTheSystemRoot) {
  wchar_t root[MAX_PATH] = {};
  ASSERT_NE(0u, GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH));
  const auto paths = AllowedSystemHostPaths();
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ(std::wstring(root) + L"\\explorer.exe", paths[0]);
  EXPECT_EQ(std::wstring(root) + L"\\system32\\regsvr32.exe", paths[1]);
  EXPECT_EQ(std::wstring(root) + L"\\system32\\verclsid.exe", paths[2]);
}

// This test program is on no list, so the DLL refuses itself at process attach and LoadLibraryW
// returns null. The FreeLibrary only undoes an unexpected load.
TEST(ShellHostProcessTest, TheDllRefusesToLoadIntoThisProcess) {
  EXPECT_FALSE(IsAllowedHostProcess());
  HMODULE module = LoadLibraryW((TestProgramFolder() + L"\\LumoShellExt64.dll").c_str());
  EXPECT_EQ(nullptr, module);
  if (module) FreeLibrary(module);
}

}  // namespace
}  // namespace shellext
