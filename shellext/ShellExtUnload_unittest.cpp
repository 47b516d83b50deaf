// The DLL in a host that does what Explorer's neighbours do: load it, take a class object and
// free it again while the extension's threads run.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Util/testing/TestProgram.h"
#include "shellext/testing/FakeLumoProcess.h"
#include "shellext/testing/ShellExtTestSupport.h"

namespace shellext {
namespace {

TEST(ShellExtUnloadTest, AHostThatFreesTheDllLivesOnAndLoadingLogsNothing) {
  // The fake is named Lumo.exe, so the DLL agrees to load into it.
  FakeLumoProcess host(UniqueLinkNames());
  ASSERT_TRUE(host.Start());
  std::string answer;
  ASSERT_TRUE(host.Command(L"host " + TestProgramFolder() + L"\\LumoShellExt64.dll", "hosted", &answer))
      << "the host died with the DLL freed under its threads";
  EXPECT_EQ("hosted 00000000 quiet 1 logged 1", answer);
  host.Quit();
}

}  // namespace
}  // namespace shellext
