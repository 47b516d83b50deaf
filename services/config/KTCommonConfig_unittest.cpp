/*
 * Tests CKTCommonConfig against a file in a temporary folder. The fixture names that file as the
 * configuration path before each test and clears the override afterwards, so Init inside each
 * constructor picks it up.
 */
#include "services/config/KTCommonConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"

namespace {

using KTConfigFile::CKTCommonConfig;

class CommonConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { KTConfigFile::SetConfigFilePathForTesting(file_.c_str()); }
  void TearDown() override { KTConfigFile::SetConfigFilePathForTesting(nullptr); }

  ScopedTestSettings settings_;
  ScopedTempDir dir_;
  std::wstring file_ = dir_.Child(L"KTConfig.dat");
};

TEST_F(CommonConfigTest, GetAnswersByTheKindOfCall) {
  CKTCommonConfig config;
  ASSERT_NE(nullptr, config.file());
  ASSERT_TRUE(config.Set(L"Ten", "0123456789", 10));
  ASSERT_TRUE(config.Set(L"Empty", nullptr, 0));
  char buffer[16] = {};
  struct Case {
    const char* what;
    const wchar_t* name;
    void* buffer;
    DWORD size;
    bool with_count;
    BOOL result;
    DWORD count;
  };
  // "buffer too small" fails yet reports the size 10. With a count, a size query of "Empty" is
  // FALSE because the read succeeds with 0 bytes instead of answering TYPE_E_BUFFERTOOSMALL.
  const Case cases[] = {
      {"read", L"Ten", buffer, 16, true, TRUE, 10},
      {"read without a count", L"Ten", buffer, 16, false, TRUE, 0},
      {"buffer too small", L"Ten", buffer, 4, true, FALSE, 10},
      {"missing value", L"Missing", buffer, 16, true, FALSE, 0},
      {"size query", L"Ten", nullptr, 0, true, TRUE, 10},
      {"size query with a buffer of size 0", L"Ten", buffer, 0, true, TRUE, 10},
      {"size query of a missing value", L"Missing", nullptr, 0, true, FALSE, 0},
      {"size query of an empty value", L"Empty", nullptr, 0, true, FALSE, 0},
      // Without a count the store's own answer decides, and that is "too small".
      {"size query without a count", L"Ten", nullptr, 0, false, FALSE, 0},
      {"size query of an empty value without a count", L"Empty", nullptr, 0, false, TRUE, 0},
  };
  for (const Case& c : cases) {
    // Seeding 12345 shows that Get writes the count even on failure, where 0 is expected.
    DWORD count = 12345;
    EXPECT_EQ(c.result, config.Get(c.name, c.buffer, c.size, c.with_count ? &count : nullptr)) << c.what;
    if (c.with_count) {
      EXPECT_EQ(c.count, count) << c.what;
    }
  }
  // The earlier failed reads touched nothing and the buffer began zeroed, so the ten characters
  // are followed by a terminator.
  ASSERT_TRUE(config.Get(L"Ten", buffer, 16));
  EXPECT_EQ("0123456789", std::string(buffer));
}

TEST_F(CommonConfigTest, TwoObjectsSeeEachOthersValuesAtOnce) {
  CKTCommonConfig writer;
  CKTCommonConfig reader;
  char value[8] = {};
  DWORD count = 0;
  // Before any write the value is missing, so the read fails.
  EXPECT_FALSE(reader.Get(L"VEvudInfo", value, 8, &count));
  // Each object opens, reads or writes, and closes the file per call, so the reader sees the 8
  // bytes with their embedded zeros at once, compared by count.
  ASSERT_TRUE(writer.Set(L"VEvudInfo", "skin\0\0\0\1", 8));
  ASSERT_TRUE(reader.Get(L"VEvudInfo", value, 8, &count));
  EXPECT_EQ(std::string("skin\0\0\0\1", 8), std::string(value, count));
}

TEST(CommonConfigWithoutObjectTest, EveryCallFailsWhenTheObjectCannotBeInitialised) {
  ScopedTestSettings settings;
  // A lock name that names another kind of object makes Init fail.
  const std::wstring name = L"LumoCommonConfigClash-" + std::to_wstring(GetCurrentProcessId());
  // CreateMutexW on a name held by an event fails with an error other than access denied or path
  // not found, so the lock's Create gives E_FAIL, Init fails and the constructor keeps no object.
  HANDLE clash = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, clash);
  ASSERT_TRUE(settings.SetString(settings::Scope::kSuite, L"ConfigFileMutexName", name));
  {
    CKTCommonConfig config;
    EXPECT_EQ(nullptr, config.file());
    char buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(config.Set(L"V", "v", 1));
    EXPECT_FALSE(config.Get(L"V", buffer, 4, &count));
    EXPECT_FALSE(config.Get(L"V", nullptr, 0, &count));
  }
  // The event is closed only after the object's scope has ended.
  CloseHandle(clash);
}

}  // namespace
