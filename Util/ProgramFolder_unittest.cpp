// The folder a module was loaded from, as the services find the libraries beside them.
#include "Util/ProgramFolder.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/testing/TestProgram.h"

namespace {

TEST(ModuleFolderTest, EachModuleGivesItsOwnFolderWithASeparator) {
  const std::wstring program = ModuleFolder(nullptr);
  EXPECT_EQ(TestProgramFolder() + L"\\", program);
  EXPECT_EQ(program, RunningProgramFolder());

  // A library loaded from elsewhere gives its own folder, in which it stands.
  const std::wstring system = ModuleFolder(GetModuleHandleW(L"kernel32.dll"));
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(L'\\', system.back());
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((system + L"kernel32.dll").c_str()));
  EXPECT_NE(0, lstrcmpiW(program.c_str(), system.c_str()));
}

}  // namespace
