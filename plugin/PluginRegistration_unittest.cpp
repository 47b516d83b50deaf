#include "plugin/PluginRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/testing/ScopedTestKey.h"
#include "Util/testing/TestProgram.h"

namespace lumo_jump {
namespace {

struct ExpectedValue {
  std::wstring key;
  std::wstring name;  // "" for the default value
  std::wstring text;
};

std::vector<ExpectedValue> ExpectedValues(const std::wstring& module_path) {
  const std::wstring clsid = L"CLSID\\{04E0FED5-6CE0-4255-8D9C-13B8590A53FF}";
  const std::wstring appid = L"{D250B5AF-8838-417F-A84F-5E2A39AC4754}";
  const std::wstring prog_id = L"ZOZeduVuroViza.CZOZeduVuroVizaImpl.1";
  const std::wstring independent = L"ZOZeduVuroViza.CZOZeduVuroVizaImpl";
  const std::wstring friendly = L"CCZOZeduVuroVizaImpl Object";
  return {
      {L"AppID\\" + appid, L"", L"ZOZeduVuroViza"},
      {L"AppID\\ZOZeduVuroViza.DLL", L"AppID", appid},
      {prog_id, L"", friendly},
      {prog_id + L"\\CLSID", L"", L"{04E0FED5-6CE0-4255-8D9C-13B8590A53FF}"},
      {independent, L"", friendly},
      {independent + L"\\CLSID", L"", L"{04E0FED5-6CE0-4255-8D9C-13B8590A53FF}"},
      {independent + L"\\CurVer", L"", prog_id},
      {clsid, L"", friendly},
      {clsid, L"AppID", appid},
      {clsid + L"\\ProgID", L"", prog_id},
      {clsid + L"\\VersionIndependentProgID", L"", independent},
      {clsid + L"\\InprocServer32", L"", module_path},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"apartment"},
  };
}

void ExpectRegistered(HKEY root, const std::wstring& module_path) {
  for (const auto& v : ExpectedValues(module_path)) {
    std::wstring text;
    ASSERT_TRUE(ReadRegistryString(root, v.key, v.name, 0, &text)) << v.key << L" : " << v.name;
    EXPECT_EQ(v.text, text) << v.key << L" : " << v.name;
  }
}

// Every key registration wrote is gone; the shared "AppID" key stays.
void ExpectUnregistered(HKEY root) {
  for (const auto& v : ExpectedValues(L"")) {
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root, v.key.c_str(), 0, KEY_READ, &key)) << v.key;
  }
  HKEY appid = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, L"AppID", 0, KEY_READ, &appid));
  RegCloseKey(appid);
}

TEST(PluginRegistrationTest, RoundTripUnderAKeyOfItsOwn) {
  ScopedTestKey root;
  const std::wstring module = L"C:\\Program Files\\Halvix\\LumoJump.dll";
  ASSERT_EQ(S_OK, RegisterPlugin(root.get(), module));
  ExpectRegistered(root.get(), module);
  ASSERT_EQ(S_OK, UnregisterPlugin(root.get()));
  ExpectUnregistered(root.get());
  EXPECT_EQ(S_OK, UnregisterPlugin(root.get()));  // nothing left to remove
}

TEST(PluginRegistrationTest, Regsvr32RoundTrip) {
  const std::wstring dll = TestProgramFolder() + L"\\LumoJump.dll";
  ASSERT_EQ(0, RunRegsvr32(dll, false));
  ExpectRegistered(HKEY_CLASSES_ROOT, dll);
  ASSERT_EQ(0, RunRegsvr32(dll, true));
  ExpectUnregistered(HKEY_CLASSES_ROOT);
}

}  // namespace
}  // namespace lumo_jump
