#include "Util/SuiteRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/RegistryValue.h"

namespace {

// A private key tree standing in for HKEY_LOCAL_MACHINE, removed afterwards.
class SuiteRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = L"Software\\LumoTest_" + std::to_wstring(GetCurrentProcessId());
    SetMachineRegistryForTesting(HKEY_CURRENT_USER, prefix_);
  }
  void TearDown() override {
    SetMachineRegistryForTesting(nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, prefix_.c_str());
  }
  void SetString(const std::wstring& name, const std::wstring& value) {
    Set(name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
  }
  void Set(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
    const std::wstring key = prefix_ + L"\\" + kSuiteRegistryKey;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, data, bytes));
  }

  std::wstring prefix_;
};

TEST_F(SuiteRegistryTest, VersionStringIsBoundedAndTerminated) {
  wchar_t out[MAX_PATH];
  EXPECT_FALSE(GetProductVersionString(out, MAX_PATH));  // missing
  EXPECT_EQ(L'\0', out[0]);

  SetString(L"Version", L"3.6.12.1");
  ASSERT_TRUE(GetProductVersionString(out, MAX_PATH));
  EXPECT_EQ(std::wstring(L"3.6.12.1"), out);
  EXPECT_FALSE(GetProductVersionString(out, 8));  // 8 characters need 9
  EXPECT_TRUE(GetProductVersionString(out, 9));

  SetString(L"Version", std::wstring(600, L'9'));  // longer than any buffer here
  EXPECT_FALSE(GetProductVersionString(out, MAX_PATH));
  EXPECT_EQ(L'\0', out[0]);

  const wchar_t unterminated[] = {L'1', L'.', L'2', L'.', L'3'};
  Set(L"Version", REG_SZ, unterminated, sizeof(unterminated));
  ASSERT_TRUE(GetProductVersionString(out, MAX_PATH));
  EXPECT_EQ(std::wstring(L"1.2.3"), out);

  const DWORD number = 3;
  Set(L"Version", REG_DWORD, &number, sizeof(number));
  EXPECT_FALSE(GetProductVersionString(out, MAX_PATH));
}

TEST_F(SuiteRegistryTest, BuildNumber) {
  EXPECT_EQ(0, GetProductBuildNumber());
  SetString(L"Version", L"3.6.12.1");
  EXPECT_EQ(12, GetProductBuildNumber());

  struct Case {
    const wchar_t* version;
    int build;
  };
  const Case cases[] = {
      {L"3.6.12.1", 12}, {L"3.6", 0},       {L"3.6.", 0},        {L"3.6.x", 0},  {L"1.2.345", 345},
      {L"", 0},          {L"3..7", 7},      {L"3.6.99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.build, BuildNumberOfVersion(c.version)) << c.version;
}

TEST_F(SuiteRegistryTest, InstallDirIsReadOnceAndCached) {
  std::wstring dir = L"stale";
  EXPECT_FALSE(GetInstallDir(&dir));
  EXPECT_EQ(L"", dir);

  SetString(L"InstallDir", L"C:\\Program Files\\Halvix\\");
  ASSERT_TRUE(GetInstallDir(&dir));
  EXPECT_EQ(L"C:\\Program Files\\Halvix\\", dir);

  SetString(L"InstallDir", L"D:\\Elsewhere\\");
  ASSERT_TRUE(GetInstallDir(&dir));
  EXPECT_EQ(L"C:\\Program Files\\Halvix\\", dir);  // served from the cache

  SetMachineRegistryForTesting(HKEY_CURRENT_USER, prefix_);  // empties the cache
  ASSERT_TRUE(GetInstallDir(&dir));
  EXPECT_EQ(L"D:\\Elsewhere\\", dir);
}

TEST_F(SuiteRegistryTest, ReadHKLMValueRefusesValuesLargerThanTheBuffer) {
  std::vector<uint8_t> big(2000, 0xAB);
  Set(L"Blob", REG_BINARY, big.data(), DWORD(big.size()));
  Set(L"Small", REG_BINARY, big.data(), 10);
  uint8_t buffer[1024];
  size_t read = 0;
  EXPECT_FALSE(ReadHKLMValue(kSuiteRegistryKey, L"Blob", buffer, sizeof(buffer), &read));
  EXPECT_TRUE(ReadHKLMValue(kSuiteRegistryKey, L"Small", buffer, sizeof(buffer), &read));
  EXPECT_EQ(10u, read);
  EXPECT_FALSE(ReadHKLMValue(kSuiteRegistryKey, L"Missing", buffer, sizeof(buffer), &read));
}

// The machine's registry of the test prefix, in both views: the 64-bit view and the 32-bit
// (WOW64-redirected) one hold different values, and each read gets the view it asks for.
class RegistryViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = L"Software\\LumoViewTest_" + std::to_wstring(GetCurrentProcessId());
    writable_ = Write(KEY_WOW64_64KEY, L"C:\\Suite64\\") && Write(KEY_WOW64_32KEY, L"C:\\Suite32\\");
  }
  void TearDown() override {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (key_ + L"\\" + kSuiteRegistryKey).c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (key_ + L"\\" + kSuiteRegistryKey).c_str(), KEY_WOW64_32KEY, 0);
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      HKEY key;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        RegDeleteTreeW(key, key_.c_str());
        RegCloseKey(key);
      }
    }
    SetMachineRegistryForTesting(nullptr, L"");
  }
  bool Write(REGSAM view, const std::wstring& value) {
    HKEY key;
    const std::wstring path = key_ + L"\\" + kSuiteRegistryKey;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG result = RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
  }

  std::wstring key_;
  bool writable_ = false;
};

TEST_F(RegistryViewsTest, EachViewIsReadAsAsked) {
  ASSERT_TRUE(writable_);
  const std::wstring path = key_ + L"\\" + kSuiteRegistryKey;
  std::wstring value;
  ASSERT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, path, L"InstallDir", KEY_WOW64_64KEY, &value));
  EXPECT_EQ(L"C:\\Suite64\\", value);
  ASSERT_TRUE(ReadRegistryString(HKEY_LOCAL_MACHINE, path, L"InstallDir", KEY_WOW64_32KEY, &value));
  EXPECT_EQ(L"C:\\Suite32\\", value);

  // The suite is installed 64-bit: its install folder comes from the 64-bit view, whichever
  // width this test program has.
  SetMachineRegistryForTesting(HKEY_LOCAL_MACHINE, key_);
  ASSERT_TRUE(GetInstallDir(&value));
  EXPECT_EQ(L"C:\\Suite64\\", value);
}

TEST(RegistryValueTest, StringsOfOtherTypesAreRefused) {
  const std::wstring key = L"Software\\LumoValueTest_" + std::to_wstring(GetCurrentProcessId());
  const wchar_t expand[] = L"%TEMP%\\x";
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"e", REG_EXPAND_SZ, expand, sizeof(expand)));
  std::wstring value;
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"e", 0, &value));
  EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, key, L"e", 0, &value, true));
  EXPECT_EQ(L"%TEMP%\\x", value);
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key + L"\\missing", L"e", 0, &value));
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
