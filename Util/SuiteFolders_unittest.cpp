#include "Util/SuiteFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/SystemChecks.h"
#include "Util/testing/ScopedTempDir.h"

namespace {

// Points %ALLUSERSPROFILE% at a temporary folder for one test.
class CommonAppDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t old[MAX_PATH] = {};
    had_old_ = GetEnvironmentVariableW(L"ALLUSERSPROFILE", old, MAX_PATH) != 0;
    old_ = old;
    SetEnvironmentVariableW(L"ALLUSERSPROFILE", dir_.path().c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"ALLUSERSPROFILE", had_old_ ? old_.c_str() : nullptr); }

  ScopedTempDir dir_;
  std::wstring old_;
  bool had_old_ = false;
};

TEST_F(CommonAppDataTest, CreatesTheApplicationDataFolder) {
  std::wstring dir;
  ASSERT_TRUE(GetCommonAppDataDir(&dir));
  EXPECT_EQ(dir_.path() + L"\\Application Data\\Morvane\\Halvix\\", dir);
  EXPECT_TRUE(ScopedTempDir::IsDirectory(dir));

  wchar_t buffer[MAX_PATH];
  ASSERT_TRUE(GetCommonAppDataDir(buffer, MAX_PATH));
  EXPECT_EQ(dir, buffer);
  EXPECT_FALSE(GetCommonAppDataDir(buffer, 10));
  EXPECT_EQ(L'\0', buffer[0]);
}

TEST_F(CommonAppDataTest, FallsBackWhenApplicationDataCannotBeMade) {
  ASSERT_TRUE(ScopedTempDir::WriteText(dir_.Child(L"Application Data"), "in the way"));
  std::wstring dir;
  ASSERT_TRUE(GetCommonAppDataDir(&dir));
  EXPECT_EQ(dir_.path() + L"\\Morvane\\Halvix\\", dir);
  EXPECT_TRUE(ScopedTempDir::IsDirectory(dir));
}

TEST_F(CommonAppDataTest, FailsWhenNeitherFolderWorks) {
  ASSERT_TRUE(ScopedTempDir::WriteText(dir_.Child(L"file"), "x"));
  SetEnvironmentVariableW(L"ALLUSERSPROFILE", dir_.Child(L"file").c_str());
  std::wstring dir = L"stale";
  EXPECT_FALSE(GetCommonAppDataDir(&dir));
  EXPECT_EQ(L"", dir);
  SetEnvironmentVariableW(L"ALLUSERSPROFILE", nullptr);
  EXPECT_FALSE(GetCommonAppDataDir(&dir));  // an unset variable is no folder
}

TEST(CreateDirectoryChainTest, CreatesEachLevelAndAcceptsExistingFolders) {
  ScopedTempDir dir;
  EXPECT_TRUE(CreateDirectoryChain(dir.path()));
  EXPECT_TRUE(CreateDirectoryChain(dir.Child(L"a\\b\\c\\")));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(dir.Child(L"a\\b\\c")));
  EXPECT_FALSE(CreateDirectoryChain(L"relative\\path"));
  EXPECT_FALSE(CreateDirectoryChain(L""));
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"f"), "x"));
  EXPECT_FALSE(CreateDirectoryChain(dir.Child(L"f\\sub")));
}

TEST(FileExistsTest, OnlyFilesThatCanBeOpened) {
  ScopedTempDir dir;
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"f"), "x"));
  EXPECT_TRUE(FileExists(dir.Child(L"f")));
  EXPECT_FALSE(FileExists(dir.Child(L"missing")));
  EXPECT_FALSE(FileExists(dir.path()));
  // Held open for writing by someone else: still there.
  HANDLE writer = CreateFileW(dir.Child(L"f").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_TRUE(FileExists(dir.Child(L"f")));
  CloseHandle(writer);
}

TEST(SystemChecksTest, AnswersOnThisSystem) {
  EXPECT_TRUE(HasGetLocaleInfoEx());
  EXPECT_EQ(sizeof(void*) == 4, IsWow64());  // the tests run on 64-bit Windows (or Wine)
}

}  // namespace
