/*
 * Checks registration under a scoped test key and under the real classes root through regsvr32,
 * and checks the registry script reader on its own. ExpectedValues lists every key and value that
 * registration must produce, ExpectRegistered reads each one back, and ExpectUnregistered checks
 * that each key is absent afterwards while the AppID key remains. The script tests build small
 * scripts by hand to trace quoting, replacement, value types, NoRemove and ForceRemove, and to
 * show that a script rejected while reading writes nothing.
 */
#include "plugin/PluginRegistration.h"

#include <olectl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/testing/ScopedTestKey.h"
#include "Util/testing/TestProgram.h"
#include "plugin/RegistryScript.h"

namespace lumo_jump {
namespace {

struct ExpectedValue {
  std::wstring key;
  std::wstring name;  // "" for the default value
  std::wstring text;
};

// The ids and names are spelled out as literals rather than taken from the header constants, so a
// change to those constants makes the round trip fail.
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
    // ASSERT returns from this helper at the first missing value, since there would be no text to
    // compare. A wrong text only records a failure, and the loop goes on.
    ASSERT_TRUE(ReadRegistryString(root, v.key, v.name, 0, &text)) << v.key << L" : " << v.name;
    EXPECT_EQ(v.text, text) << v.key << L" : " << v.name;
  }
}

// Every key registration wrote is gone; the shared "AppID" key stays.
void ExpectUnregistered(HKEY root) {
  // Only the key names matter here, so the module path is left empty. Each listed key must fail to
  // open, including those that only carry a named value.
  for (const auto& v : ExpectedValues(L"")) {
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root, v.key.c_str(), 0, KEY_READ, &key)) << v.key;
  }
  HKEY appid = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, L"AppID", 0, KEY_READ, &appid));
  RegCloseKey(appid);
}

// The registry script the DLL carries.
std::string DllRegistryScript() {
  // The script comes from the built module in the test program's folder, so these tests exercise
  // the resource the module actually carries.
  HMODULE dll = LoadLibraryW((TestProgramFolder() + L"\\LumoJump.dll").c_str());
  EXPECT_NE(nullptr, dll);
  const std::string script = LoadRegistryScript(dll, kRegistryScriptResource);
  if (dll) FreeLibrary(dll);
  return script;
}

TEST(PluginRegistrationTest, RoundTripUnderAKeyOfItsOwn) {
  ScopedTestKey root;
  const std::wstring module = L"C:\\Program Files\\Halvix\\LumoJump.dll";
  const std::string script = DllRegistryScript();
  ASSERT_FALSE(script.empty());
  ASSERT_EQ(S_OK, RegisterPlugin(root.get(), module, script));
  ExpectRegistered(root.get(), module);
  ASSERT_EQ(S_OK, UnregisterPlugin(root.get(), script));
  ExpectUnregistered(root.get());
  EXPECT_EQ(S_OK, UnregisterPlugin(root.get(), script));  // nothing left to remove
  EXPECT_EQ(HRESULT(SELFREG_E_CLASS), RegisterPlugin(root.get(), module, "")) << "no script, no registration";
}

TEST(RegistryScriptTest, KeysValuesAndTheirRemoval) {
  ScopedTestKey root;
  const std::map<std::wstring, std::wstring> replacements = {{L"ID", L"{1234}"}};
  // Something else's key below the kept one stays.
  ASSERT_TRUE(WriteRegistryString(root.get(), L"Shared\\Other", nullptr, L"theirs"));
  ASSERT_TRUE(WriteRegistryString(root.get(), L"Forced\\Stale", nullptr, L"old"));
  // Traced through the reader: '%ID%' becomes the key {1234}, and 'it''s 100%%' becomes it's 100%
  // because the doubled quote and the doubled percent each collapse to one. d '42' becomes the
  // DWORD 42, and Forced gets 'new' as its default value.
  const std::string script =
      "HKCR {\n"
      "  NoRemove Shared {\n"
      "    '%ID%' = s 'it''s 100%%'\n"
      "    Bare { val Count = d '42' val 'Name' = s 'x' }\n"
      "    val Kept = s 'v'\n"
      "  }\n"
      "  ForceRemove Forced = s 'new'\n"
      "}\n";
  ASSERT_TRUE(RunRegistryScript(root.get(), script, replacements, true));
  std::wstring text;
  EXPECT_TRUE(ReadRegistryString(root.get(), L"Shared\\{1234}", L"", 0, &text));
  EXPECT_EQ(L"it's 100%", text);
  std::vector<uint8_t> count;
  DWORD type = 0;
  EXPECT_TRUE(ReadRegistryValue(root.get(), L"Shared\\Bare", L"Count", 0, &count, &type));
  EXPECT_EQ(DWORD(REG_DWORD), type);
  // A REG_DWORD is stored little-endian, so 42 reads back as the four bytes 42, 0, 0, 0.
  EXPECT_EQ((std::vector<uint8_t>{42, 0, 0, 0}), count);
  EXPECT_TRUE(ReadRegistryString(root.get(), L"Shared\\Bare", L"Name", 0, &text));
  EXPECT_TRUE(ReadRegistryString(root.get(), L"Shared", L"Kept", 0, &text));
  EXPECT_TRUE(ReadRegistryString(root.get(), L"Forced", L"", 0, &text));
  EXPECT_EQ(L"new", text);
  HKEY key = nullptr;
  // Forced\Stale was written before the script ran, so its absence shows that the Forced tree was
  // deleted before Forced was created again.
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root.get(), L"Forced\\Stale", 0, KEY_READ, &key)) << "ForceRemove starts anew";

  // On removal, Shared is NoRemove, so only its named value Kept and its child keys are deleted.
  // Shared itself and the unrelated Shared\Other written above both stay.
  ASSERT_TRUE(RunRegistryScript(root.get(), script, replacements, false));
  for (const wchar_t* gone : {L"Shared\\{1234}", L"Shared\\Bare", L"Forced"}) {
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root.get(), gone, 0, KEY_READ, &key)) << gone;
  }
  EXPECT_FALSE(ReadRegistryString(root.get(), L"Shared", L"Kept", 0, &text)) << "a kept key loses its values";
  EXPECT_TRUE(ReadRegistryString(root.get(), L"Shared\\Other", L"", 0, &text));
  EXPECT_EQ(L"theirs", text);
}

TEST(RegistryScriptTest, AScriptThatCannotBeReadChangesNothing) {
  ScopedTestKey root;
  const std::map<std::wstring, std::wstring> replacements = {{L"ID", L"{1234}"}};
  for (const char* script : {
           "HKCR { A = s 'x' ",              // no closing brace
           "HKLM { A = s 'x' }",             // another root
           "HKCR { A = s 'x }",              // a quote that does not close
           "HKCR { A = s '%UNKNOWN%' }",     // nothing to replace it with
           "HKCR { A = d 'many' }",          // not a number
           "HKCR { A = q 'x' }",             // no such type
       }) {
    // Each script fails while it is being read, before any key is written, so A must never appear
    // under the shared root.
    EXPECT_FALSE(RunRegistryScript(root.get(), script, replacements, true)) << script;
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root.get(), L"A", 0, KEY_READ, &key)) << script;
  }
}

TEST(PluginRegistrationTest, Regsvr32RoundTrip) {
  const std::wstring dll = TestProgramFolder() + L"\\LumoJump.dll";
  const std::wstring library = L"TypeLib\\{5CA3C9D0-71A3-43CC-B365-ADF56BA8A48D}";
  const std::wstring plugin_interface = L"Interface\\{136DF2FB-4C47-4F11-BE89-F760B74194C7}";
  // RunRegsvr32 with false registers and with true unregisters, as the checks after each call
  // show. This test works on the real classes root, not a scoped key.
  ASSERT_EQ(0, RunRegsvr32(dll, false));
  ExpectRegistered(HKEY_CLASSES_ROOT, dll);
  // The type library, and the two interfaces it describes.
  std::wstring text;
#ifdef _WIN64
  // The type library's path is registered under version 1.0 and locale 0, below a subkey named for
  // the build's platform, so the test reads the one its own bitness produced.
  EXPECT_TRUE(ReadRegistryString(HKEY_CLASSES_ROOT, library + L"\\1.0\\0\\win64", L"", 0, &text));
#else
  EXPECT_TRUE(ReadRegistryString(HKEY_CLASSES_ROOT, library + L"\\1.0\\0\\win32", L"", 0, &text));
#endif
  // The comparison ignores case, since the registered path may differ in case from the path the
  // test built.
  EXPECT_EQ(0, lstrcmpiW(dll.c_str(), text.c_str())) << text;
  // Registering the type library also registers the interfaces it describes, and this interface
  // names the library's id as its TypeLib.
  EXPECT_TRUE(ReadRegistryString(HKEY_CLASSES_ROOT, plugin_interface + L"\\TypeLib", L"", 0, &text));
  EXPECT_EQ(L"{5CA3C9D0-71A3-43CC-B365-ADF56BA8A48D}", text);
  ASSERT_EQ(0, RunRegsvr32(dll, true));
  ExpectUnregistered(HKEY_CLASSES_ROOT);
  HKEY key = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, library.c_str(), 0, KEY_READ, &key));
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, plugin_interface.c_str(), 0, KEY_READ, &key));
}

}  // namespace
}  // namespace lumo_jump
