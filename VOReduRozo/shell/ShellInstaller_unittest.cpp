/*
 * Tests the shell installer against a ShellInstallerSystem whose registry roots are scratch test
 * keys and whose shell, notification and Send To calls are all written into one ordered list of
 * strings. Each fixture test checks what lands under the scratch keys and the exact order of those
 * recorded calls. The registration tests cover the regsvr32 path with a fixed program folder and
 * the in-process path with an extension beside the test program. The namespace tests cover a full
 * add, a remove that spares a neighbouring class, and ids that must touch nothing.
 */
#include "VOReduRozo/shell/ShellInstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/ProgramFolder.h"
#include "Util/RegistryValue.h"
#include "Util/ScopedWinHandle.h"
#include "Util/SystemLibrary.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestKey.h"
#include "VOReduRozo/shell/ISendToShortcuts.h"

namespace {

const wchar_t kNameSpace[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\";

// Opens in the 64-bit view, the same view the installer writes to, so the checks look where it
// wrote.
bool KeyExists(HKEY root, const std::wstring& path) {
  ScopedRegKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) == ERROR_SUCCESS;
}

// Sorted ordinally, whatever order the registry keeps.
std::vector<std::wstring> SubkeysOf(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> names;
  ScopedRegKey key;
  // A key that cannot be opened yields an empty list, which the tests also use to check that
  // nothing was created.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) != ERROR_SUCCESS) return names;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // Reset every round: RegEnumKeyExW takes the buffer size in characters and returns the name's
    // length in the same variable.
    DWORD length = 256;
    // Any error, including the end of the subkeys, stops the loop.
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  // Ordinal order puts upper-case letters first, so "ShellFolder" sorts before "shell".
  std::sort(names.begin(), names.end());
  return names;
}

// Writes down each outside call of the installer, in order.
class RecordingSendTo : public ISendToShortcuts {
 public:
  explicit RecordingSendTo(std::vector<std::wstring>* calls) : calls_(calls) {}
  // Only deletions are recorded; the installer creates no Send To shortcut, so creation just
  // reports success.
  void DeleteSendToShortcut(const std::wstring& name) override { calls_->push_back(L"delete " + name); }
  bool CreateSendToShortcut(const std::wstring&, const std::wstring&) override { return true; }

 private:
  std::vector<std::wstring>* calls_;
};

class ShellInstallerTest : public ::testing::Test {
 protected:
  // Every outside call goes to calls_, so a test can compare one list against the exact order of
  // deletes, runs and notifies.
  ShellInstallerTest() : sendTo_(&calls_) {
    // A fixed folder makes the regsvr32 parameters predictable; on the 64-bit path it is only
    // joined into text.
    system_.programFolder = L"C:\\Program Files\\Lumo\\";
    system_.classesRoot = classes_.get();
    system_.localMachine = machine_.get();
    // Defaults to the regsvr32 path; the in-process tests switch this to false.
    system_.on64BitWindows = [] { return true; };
    system_.shellExecute = [this](const std::wstring& program, const std::wstring& parameters) {
      calls_.push_back(L"run " + program + L" " + parameters);
      return true;
    };
    system_.notifyShell = [this] { calls_.push_back(L"notify"); };
    system_.sendTo = &sendTo_;
  }

  NamespaceEntry Entry() const {
    NamespaceEntry entry = NewNamespaceEntry(L"D:\\Lumo", L"C:\\Program Files\\Lumo\\res\\DiskIcon_WIN7.ico");
    // A fixed, well-formed id with mixed-case hex, so key paths are known in advance and
    // IsClassIdText is seen to take either case.
    entry.classId = L"{12345678-9ABC-def0-1234-56789ABCDEF0}";
    return entry;
  }

  std::wstring Text(HKEY root, const std::wstring& key, const wchar_t* name) {
    std::wstring text = L"<missing>";
    // A null name is passed as the empty name, which is the key's default value.
    ReadRegistryString(root, key, name ? name : L"", KEY_WOW64_64KEY, &text);
    return text;
  }

  // Stand-ins for HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE.
  ScopedTestKey classes_;
  ScopedTestKey machine_;
  std::vector<std::wstring> calls_;
  RecordingSendTo sendTo_;
  ShellInstallerSystem system_;
};

TEST_F(ShellInstallerTest, UnderWow64TheSendToEntriesGoThenRegsvr32RunsSilently) {
  // The expected program comes from the same lookup the installer uses, so the test does not
  // depend on where the system folder lies.
  const std::wstring regsvr32 = SystemFolderFile(L"regsvr32.exe");
  ASSERT_FALSE(regsvr32.empty());
  const std::wstring dll = L"\"C:\\Program Files\\Lumo\\LumoShellExt64.dll\"";

  InstallShellIntegration(system_);
  // Both Send To names are deleted in order before regsvr32 runs; there is no notify, since
  // registration does not touch the namespace.
  EXPECT_EQ((std::vector<std::wstring>{L"delete 我的Lumo", L"delete Lumo", L"run " + regsvr32 + L" /s " + dll}), calls_);

  calls_.clear();
  UninstallShellIntegration(system_);
  // Unregistering differs only by /u ahead of /s.
  EXPECT_EQ((std::vector<std::wstring>{L"delete 我的Lumo", L"delete Lumo", L"run " + regsvr32 + L" /u /s " + dll}),
            calls_);
}

// The running system is 64-bit Windows whichever build of the program runs on it: a 64-bit build
// (not under WOW64) looked for the 32-bit extension, which no 64-bit Windows holds, and logged it
// missing at every start.
TEST(ShellInstallerSystemTest, SixtyFourBitWindowsIsSeenByEitherBuild) {
  BOOL wow64 = FALSE;
  // Computed directly from IsWow64Process so the assertion does not lean on the installer's own
  // helper.
  const bool windows64 = sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
  ASSERT_TRUE(windows64) << "the tests run on 64-bit Windows";
  const ShellInstallerSystem system = ShellInstallerSystem::Real();
  ASSERT_TRUE(system.on64BitWindows);
  EXPECT_TRUE(system.on64BitWindows());
}

TEST_F(ShellInstallerTest, WithoutWow64TheExtensionInTheProgramFolderRegistersItself) {
  // The stand-in LumoShellExt.dll lies beside the test program and writes down its calls.
  system_.on64BitWindows = [] { return false; };
  system_.programFolder = RunningProgramFolder();
  // Emptied first so only this test's register and unregister calls are in it; the extension runs
  // in this process and shares its environment.
  SetEnvironmentVariableW(L"LUMO_TEST_SHELLEXT_CALLS", L"");
  InstallShellIntegration(system_);
  UninstallShellIntegration(system_);
  wchar_t recorded[512] = {};
  GetEnvironmentVariableW(L"LUMO_TEST_SHELLEXT_CALLS", recorded, 512);
  // One register then one unregister, in call order, shows each export was reached once.
  EXPECT_EQ(std::wstring(L"register;unregister;"), recorded);
  // No run entry: on the 32-bit path regsvr32 is never started, so only the Send To deletions are
  // recorded.
  EXPECT_EQ((std::vector<std::wstring>{L"delete 我的Lumo", L"delete Lumo", L"delete 我的Lumo", L"delete Lumo"}), calls_);
}

TEST_F(ShellInstallerTest, MissingExtensionOrProgramFolderRegistersNothing) {
  ScopedTempDir empty;
  system_.on64BitWindows = [] { return false; };
  // An existing but empty folder: the 32-bit extension's path is checked and found missing.
  system_.programFolder = empty.path() + L"\\";
  core_log::ScopedLogCapture log;
  InstallShellIntegration(system_);
  EXPECT_TRUE(log.Contains("LumoShellExt.dll"));

  system_.on64BitWindows = [] { return true; };
  // An empty folder stops registration even on the 64-bit path, before any command is built.
  system_.programFolder.clear();
  calls_.clear();
  InstallShellIntegration(system_);
  EXPECT_TRUE(log.Contains("GetModuleFileName Failed"));
  // calls_ was cleared above, so this is only the second install: the Send To deletions still
  // happen and nothing runs.
  EXPECT_EQ((std::vector<std::wstring>{L"delete 我的Lumo", L"delete Lumo"}), calls_);
}

TEST_F(ShellInstallerTest, AddWritesEveryKeyAndValueAndTellsTheShell) {
  const NamespaceEntry entry = Entry();
  AddNamespaceEntry(entry, system_);
  const std::wstring clsid = L"CLSID\\" + entry.classId;
  struct Expected {
    std::wstring key;
    const wchar_t* name;
    std::wstring text;
  };
  // Null names stand for the key's default value; the two ShellFolder flags are written as empty
  // strings.
  const Expected expected[] = {
      {clsid, nullptr, L"Morvane-Lumo"},
      {clsid, L"InfoTip", L"从这里进入Lumo"},
      {clsid + L"\\DefaultIcon", nullptr, L"C:\\Program Files\\Lumo\\res\\DiskIcon_WIN7.ico"},
      {clsid + L"\\InProcServer32", nullptr, L"shdocvw.dll"},
      {clsid + L"\\InProcServer32", L"ThreadingModel", L"ApartMent"},
      {clsid + L"\\Instance", L"CLSID", L"{0AFACED1-E828-11D1-9187-B532F1E9575D}"},
      {clsid + L"\\Instance\\InitPropertyBag", L"Target", L"D:\\Lumo"},
      {clsid + L"\\ShellFolder", L"WantsFORPARSING", L""},
      {clsid + L"\\ShellFolder", L"PinToNameSpaceTree", L""},
  };
  for (const Expected& value : expected) {
    // The key path is narrowed to a std::string only to label a failure; its characters are all
    // ASCII here.
    EXPECT_EQ(value.text, Text(classes_.get(), value.key, value.name)) << std::string(value.key.begin(), value.key.end());
  }
  std::vector<uint8_t> data;
  DWORD type = 0;
  ASSERT_TRUE(ReadRegistryValue(classes_.get(), clsid + L"\\ShellFolder", L"Attributes", KEY_WOW64_64KEY, &data, &type));
  ASSERT_EQ(static_cast<DWORD>(REG_DWORD), type);
  ASSERT_EQ(4u, data.size());
  // The four bytes are put together low byte first; the last byte is widened before the shift by
  // 24 so its top bit does not land in an int's sign bit.
  EXPECT_EQ(0xF8801108u, data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);

  // Exactly these six subkeys and no more, in ordinal order.
  EXPECT_EQ((std::vector<std::wstring>{L"DefaultIcon", L"InProcServer32", L"Instance", L"ShellFolder", L"shell",
                                       L"shellex"}),
            SubkeysOf(classes_.get(), clsid));
  // The only handler subkey is named by kNamespaceHandlerId.
  EXPECT_EQ(std::vector<std::wstring>{L"{3660D184-7D94-4817-BE8A-45E9BEEB403D}"},
            SubkeysOf(classes_.get(), clsid + L"\\shellex\\PropertySheetHandlers"));
  EXPECT_EQ(L"Morvane-Lumo", Text(machine_.get(), kNameSpace + entry.classId, nullptr));
  EXPECT_EQ(std::vector<std::wstring>{L"notify"}, calls_);
}

TEST_F(ShellInstallerTest, RemoveLeavesNothingOfTheEntryAndNothingElseGoes) {
  // A neighbouring class with a subkey of its own, created before the add, must survive the
  // remove.
  const std::wstring neighbour = L"CLSID\\{0ECAE043-56D4-4F2E-9FFF-22A319E66968}\\InProcServer32";
  ScopedRegKey kept;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(classes_.get(), neighbour.c_str(), 0, nullptr, 0,
                                           KEY_WRITE | KEY_WOW64_64KEY, nullptr, kept.receive(), nullptr));
  const NamespaceEntry entry = Entry();
  AddNamespaceEntry(entry, system_);
  RemoveNamespaceEntry(entry, system_);

  EXPECT_FALSE(KeyExists(classes_.get(), L"CLSID\\" + entry.classId));
  EXPECT_FALSE(KeyExists(machine_.get(), kNameSpace + entry.classId));
  // Only the neighbour is left under CLSID, so the remove took the whole class tree and nothing
  // else.
  EXPECT_EQ(std::vector<std::wstring>{L"{0ECAE043-56D4-4F2E-9FFF-22A319E66968}"}, SubkeysOf(classes_.get(), L"CLSID"));
  EXPECT_TRUE(SubkeysOf(machine_.get(), kNameSpace).empty());
  EXPECT_TRUE(KeyExists(classes_.get(), neighbour));
  // One notify from the add and one from the remove.
  EXPECT_EQ((std::vector<std::wstring>{L"notify", L"notify"}), calls_);
}

TEST_F(ShellInstallerTest, EntryWithoutAWellFormedClassIdTouchesNoKey) {
  // Joined to "CLSID\", an empty id would name every class of the machine.
  const std::wstring neighbour = L"CLSID\\{0ECAE043-56D4-4F2E-9FFF-22A319E66968}";
  ScopedRegKey kept;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(classes_.get(), neighbour.c_str(), 0, nullptr, 0,
                                           KEY_WRITE | KEY_WOW64_64KEY, nullptr, kept.receive(), nullptr));
  // An empty id, a short id, a well-formed id with a parent step appended, and a bare relative
  // path; each must be rejected before any key is touched.
  for (const wchar_t* id : {L"", L"{12345678}", L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}\\..", L"..\\x"}) {
    NamespaceEntry entry = Entry();
    entry.classId = id;
    AddNamespaceEntry(entry, system_);
    RemoveNamespaceEntry(entry, system_);
  }
  EXPECT_EQ(std::vector<std::wstring>{L"{0ECAE043-56D4-4F2E-9FFF-22A319E66968}"}, SubkeysOf(classes_.get(), L"CLSID"));
  // Nothing at all exists under the machine root, so not even the NameSpace path was made.
  EXPECT_TRUE(SubkeysOf(machine_.get(), L"").empty());
  // No notify either: rejected entries return before telling the shell.
  EXPECT_TRUE(calls_.empty());
}

TEST(NamespaceEntryTest, NewEntryHasItsNamesAndAFreshClassId) {
  const NamespaceEntry first = NewNamespaceEntry(L"D:\\Lumo", L"icon.ico");
  const NamespaceEntry second = NewNamespaceEntry(L"D:\\Lumo", L"icon.ico");
  EXPECT_EQ(L"Morvane-Lumo", first.name);
  EXPECT_EQ(L"从这里进入Lumo", first.tip);
  EXPECT_EQ(L"D:\\Lumo", first.target);
  EXPECT_EQ(L"icon.ico", first.icon);
  EXPECT_EQ(L"{3660D184-7D94-4817-BE8A-45E9BEEB403D}", first.handler);
  // Two calls give different ids, so each entry gets its own class key.
  EXPECT_NE(first.classId, second.classId);
  // "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}": the third group is written in small letters.
  ASSERT_EQ(38u, first.classId.size());
  for (size_t i = 0; i < first.classId.size(); ++i) {
    const wchar_t c = first.classId[i];
    if (i == 0) {
      EXPECT_EQ(L'{', c);
    } else if (i == 37) {
      EXPECT_EQ(L'}', c);
    } else if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(L'-', c);
    } else if (i > 14 && i < 19) {
      EXPECT_TRUE(iswdigit(c) || (c >= L'a' && c <= L'f')) << i;
    } else {
      EXPECT_TRUE(iswdigit(c) || (c >= L'A' && c <= L'F')) << i;
    }
  }
}

}  // namespace
