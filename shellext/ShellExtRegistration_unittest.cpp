/*
 * Tests registration against a ScopedTestKey root, with a refresh seam that records its calls.
 * Each written value is compared with a list built from literal class ids, identifier names and
 * icon names. The tests cover a first registration, the same path again in another case, a
 * different path, and a path with no folder. They also cover unregistering before and after a
 * registration. A final regsvr32 round trip on HKEY_LOCAL_MACHINE is checked by a probe program
 * that makes the context menu through COM.
 */
#include "shellext/ShellExtRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/testing/ScopedTestKey.h"
#include "Util/testing/TestProgram.h"
#include "shellext/ShellExtClassIds.h"

namespace shellext {
namespace {

// What the refresh seam was asked to do, in order.
class RecordingRefresh : public IShellRegistrationRefresh {
 public:
  // Recording the names in call order lets tests tell whether the new-registration notice came,
  // and whether it came before the load.
  void OnNewRegistration() override { calls.push_back("new"); }
  void LoadNonloadedIconOverlayIdentifiers() override { calls.push_back("load"); }
  std::vector<std::string> calls;
};

// One registry value a registration writes: a string (dword unused) or, with `is_dword`, a DWORD.
struct ExpectedValue {
  std::wstring key;
  std::wstring name;
  std::wstring text;
  // For a DWORD entry the value must be 1, and text stays empty and unused.
  bool is_dword = false;
};

// Every value a registration from `module_path` writes, key by key.
std::vector<ExpectedValue> ExpectedValues(const std::wstring& module_path) {
  // Everything before the last backslash, matching the code's folder; for C:\Program
  // Files\Lumo\LumoShellExt64.dll this is C:\Program Files\Lumo.
  const std::wstring folder = module_path.substr(0, module_path.rfind(L'\\'));
  const std::wstring cached = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached";
  // The ids are literal, so the check fails if kOverlayClassIds or ClassIdText produce any other
  // text.
  const wchar_t* ids[] = {L"{0ECAE043-56D4-4F2E-9FFF-22A319E66968}", L"{0ECAE044-56D4-4F2E-9FFF-22A319E66968}",
                          L"{0ECAE045-56D4-4F2E-9FFF-22A319E66968}"};
  const wchar_t* identifiers[] = {L" !!!Lumo1", L" !!!Lumo2", L" !!!Lumo3"};
  const wchar_t* icons[][2] = {{L"NormalIcon", L"res\\NormalIcon.ico"},
                               {L"SynchronizingIcon", L"res\\SynchronizingIcon.ico"},
                               {L"SyncFailIcon", L"res\\SyncFailIcon.ico"}};
  std::vector<ExpectedValue> values;
  // Seven values per overlay kind, 21 in all, then five for the menu, which gives 26 expected
  // values.
  for (int i = 0; i < 3; ++i) {
    const std::wstring clsid_key = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + ids[i];
    values.push_back({clsid_key, L"", L"Lumo"});
    values.push_back({clsid_key + L"\\InProcServer32", L"", module_path});
    values.push_back({clsid_key + L"\\InProcServer32", L"ThreadingModel", L"Apartment"});
    values.push_back({std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                   L"ShellIconOverlayIdentifiers\\") + identifiers[i],
                      L"", ids[i]});
    values.push_back({L"SOFTWARE\\LumoOverlays", icons[i][0], folder + L"\\" + icons[i][1]});
    values.push_back({cached, std::wstring(ids[i]) + L" {000214e6-0000-0000-c000-000000000046} 0x401", L"", true});
    values.push_back({cached, std::wstring(ids[i]) + L" {000214e8-0000-0000-c000-000000000046} 0x401", L"", true});
  }
  // The context menu, for files and for folders.
  const std::wstring menu = L"{0F1127B4-C5C4-4562-9AE2-AE5A2781A72F}";
  values.push_back({L"SOFTWARE\\Classes\\CLSID\\" + menu, L"", L"Lumo"});
  values.push_back({L"SOFTWARE\\Classes\\CLSID\\" + menu + L"\\InProcServer32", L"", module_path});
  values.push_back({L"SOFTWARE\\Classes\\CLSID\\" + menu + L"\\InProcServer32", L"ThreadingModel", L"Apartment"});
  values.push_back({L"SOFTWARE\\Classes\\*\\shellex\\ContextMenuHandlers\\Lumo", L"", menu});
  values.push_back({L"SOFTWARE\\Classes\\Directory\\shellex\\ContextMenuHandlers\\Lumo", L"", menu});
  return values;
}

void ExpectRegistered(HKEY root, const std::wstring& module_path) {
  for (const auto& v : ExpectedValues(module_path)) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    // A missing value stops the whole check, and the message names its key and value.
    ASSERT_TRUE(ReadRegistryValue(root, v.key, v.name, 0, &data, &type)) << v.key << L" : " << v.name;
    if (v.is_dword) {
      ASSERT_EQ(DWORD(REG_DWORD), type) << v.name;
      // A DWORD is 4 bytes; checking the size first keeps the cast below inside the read data.
      ASSERT_EQ(4u, data.size());
      EXPECT_EQ(1u, *reinterpret_cast<const DWORD*>(data.data())) << v.name;
    } else {
      std::wstring text;
      // String values are read again through ReadRegistryString so the text can be compared.
      ASSERT_TRUE(ReadRegistryString(root, v.key, v.name, 0, &text)) << v.key << L" : " << v.name;
      EXPECT_EQ(v.text, text) << v.key << L" : " << v.name;
    }
  }
}

void ExpectUnregistered(HKEY root) {
  // The module path only shapes the expected text; an absent value fails to read whatever it would
  // have held.
  for (const auto& v : ExpectedValues(L"C:\\any\\LumoShellExt64.dll")) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    EXPECT_FALSE(ReadRegistryValue(root, v.key, v.name, 0, &data, &type)) << v.key << L" : " << v.name;
  }
  HKEY key = nullptr;
  // These keys must be gone as whole keys as well as their values; of the overlay classes only the
  // first one's key is checked this way.
  for (const wchar_t* gone : {L"SOFTWARE\\LumoOverlays", L"SOFTWARE\\Classes\\CLSID\\{0ECAE043-56D4-4F2E-9FFF-22A319E66968}",
                              L"SOFTWARE\\Classes\\CLSID\\{0F1127B4-C5C4-4562-9AE2-AE5A2781A72F}",
                              L"SOFTWARE\\Classes\\*\\shellex\\ContextMenuHandlers\\Lumo",
                              L"SOFTWARE\\Classes\\Directory\\shellex\\ContextMenuHandlers\\Lumo"}) {
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(root, gone, 0, KEY_READ, &key)) << gone;
  }
}

class RegistrationTest : public ::testing::Test {
 protected:
  ScopedTestKey root_;
  RecordingRefresh refresh_;
};

TEST_F(RegistrationTest, WritesEveryKeyAndAsksTheShellToTakeThem) {
  const std::wstring module = L"C:\\Program Files\\Lumo\\LumoShellExt64.dll";
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), module, refresh_));
  ExpectRegistered(root_.get(), module);
  // A first registration sends the new-registration notice, then the load.
  EXPECT_EQ((std::vector<std::string>{"new", "load"}), refresh_.calls);
}

TEST_F(RegistrationTest, SamePathAgainOnlyLoadsOverlaysNotYetLoaded) {
  const std::wstring module = L"C:\\Program Files\\Lumo\\LumoShellExt64.dll";
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), module, refresh_));
  refresh_.calls.clear();
  // The same path in other letter case counts as already registered, so only the load call comes.
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), L"c:\\program files\\lumo\\LUMOSHELLEXT64.DLL", refresh_));
  EXPECT_EQ((std::vector<std::string>{"load"}), refresh_.calls);
}

TEST_F(RegistrationTest, AnotherPathRewritesEveryKey) {
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), L"C:\\Old\\LumoShellExt64.dll", refresh_));
  refresh_.calls.clear();
  const std::wstring module = L"D:\\New Place\\LumoShellExt64.dll";
  // A different path is not already registered, so every value, icon paths under D:\New Place
  // included, carries the new path and the notice comes again.
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), module, refresh_));
  ExpectRegistered(root_.get(), module);
  EXPECT_EQ((std::vector<std::string>{"new", "load"}), refresh_.calls);
}

TEST_F(RegistrationTest, PathWithoutFolderIsRefused) {
  // A bare file name gives S_FALSE, and the seam is never called.
  EXPECT_EQ(S_FALSE, RegisterShellExt(root_.get(), L"LumoShellExt64.dll", refresh_));
  EXPECT_TRUE(refresh_.calls.empty());
}

TEST_F(RegistrationTest, UnregisterRemovesWhatRegisterWroteAndToleratesNothing) {
  // Unregistering a root with nothing in it still answers S_OK.
  EXPECT_EQ(S_OK, UnregisterShellExt(root_.get()));
  ASSERT_EQ(S_OK, RegisterShellExt(root_.get(), L"C:\\Lumo\\LumoShellExt64.dll", refresh_));
  // Something else's value under the same shared keys stays.
  const wchar_t other[] = L"other";
  // A foreign value under the shared Cached key, which unregistering must leave in place.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(root_.get(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached",
                                           L"{other} 0x401", REG_SZ, other, sizeof other));
  EXPECT_EQ(S_OK, UnregisterShellExt(root_.get()));
  ExpectUnregistered(root_.get());
  std::wstring text;
  EXPECT_TRUE(ReadRegistryString(root_.get(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached",
                                 L"{other} 0x401", 0, &text));
}

// Makes the class the context-menu entries name through COM, as Explorer does (the probe's
// exit code: 0 made for files and folders, 2 no entry, 3 COM cannot make it).
int ProbeContextMenu() { return RunProcessAndWait(L"\"" + TestProgramFolder() + L"\\menuprobe\\Lumo.exe\"", 60000); }

TEST(Regsvr32Test, RegistersAndUnregistersTheDllKeyByKey) {
  const std::wstring dll = TestProgramFolder() + L"\\LumoShellExt64.dll";
  // Before registration the probe finds no handler entry and exits with 2.
  EXPECT_EQ(2, ProbeContextMenu()) << "nothing registered yet";
  // The checks that follow show that false registers and true unregisters.
  ASSERT_EQ(0, RunRegsvr32(dll, false));
  ExpectRegistered(HKEY_LOCAL_MACHINE, dll);
  // Exit code 0 means COM made the class named by both the files entry and the folders entry.
  EXPECT_EQ(0, ProbeContextMenu()) << "Explorer's way to the context menu";
  ASSERT_EQ(0, RunRegsvr32(dll, true));
  ExpectUnregistered(HKEY_LOCAL_MACHINE);
  // After unregistering, the probe finds no entry again.
  EXPECT_EQ(2, ProbeContextMenu());
}

}  // namespace
}  // namespace shellext
