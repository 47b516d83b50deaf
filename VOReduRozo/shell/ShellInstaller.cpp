/*
 * Installs and removes the program's Explorer integration through the registry, the shell and the
 * Send To helpers, all reached through a ShellInstallerSystem so tests can swap them. Install and
 * uninstall both first delete the Send To shortcuts, then register or unregister the shell
 * extension, either by running regsvr32 or by loading the 32-bit extension and calling its export.
 * A namespace entry is a class key tree under CLSID plus a key under the computer's NameSpace key.
 * Both parts are written and deleted in the 64-bit registry view, followed by a shell
 * notification. Every failure is logged and the work goes on.
 */
#include "VOReduRozo/shell/ShellInstaller.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/ProgramFolder.h"
#include "Util/RegistryTree.h"
#include "Util/RegistryValue.h"
#include "Util/ScopedWinHandle.h"
#include "Util/SystemChecks.h"
#include "Util/SystemLibrary.h"
#include "VOReduRozo/shell/ISendToShortcuts.h"

const wchar_t kNamespaceHandlerId[] = L"{3660D184-7D94-4817-BE8A-45E9BEEB403D}";

namespace {

const wchar_t kEntryName[] = L"Morvane-Lumo";
const wchar_t kEntryTip[] = L"从这里进入Lumo";
const wchar_t kShellExt64File[] = L"LumoShellExt64.dll";
const wchar_t kShellExt32File[] = L"LumoShellExt.dll";
// Ends in a backslash so the class id is joined straight on.
const wchar_t kNameSpaceKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\";
// The shell's folder-shortcut class: the entry opens its target folder.
const wchar_t kFolderShortcutClass[] = L"{0AFACED1-E828-11D1-9187-B532F1E9575D}";
// Written as the REG_DWORD Attributes value under the entry's ShellFolder key.
const DWORD kShellFolderAttributes = 0xF8801108;
// Both names are deleted, in this order, at install and at uninstall; nothing here creates them.
const wchar_t* const kSendToNames[] = {L"我的Lumo", L"Lumo"};

// Passes the text as a %s argument, so a '%' in it is printed as is.
void LogText(const wchar_t* text) { LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s", text); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in hex digits of either case. Only such a name is ever
// joined to "CLSID\": an empty or partial one would name the whole class table.
bool IsClassIdText(const std::wstring& text) {
  // Example: "{12345678-9ABC-def0-1234-56789ABCDEF0}" has 38 characters with the braces at 0 and
  // 37; the same id with "\.." appended is 41 long and fails here.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // Dashes sit at 9, 14, 19 and 24, between groups of 8, 4, 4, 4 and 12 hex digits; every other
    // inner position must be a hex digit.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != L'-' : !iswxdigit(text[i])) return false;
  }
  return true;
}

// Every key and value of the namespace entry goes to the 64-bit view: Explorer there is 64-bit.
// A key that cannot be made fails its own writes and the rest goes on.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// Logs only the key path, not the value name, and returns nothing, so callers go on with their
// next write.
void WriteText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  if (!WriteRegistryString(root, key, name, text, kView)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Write Key Failed: %s", key.c_str());
  }
}

// Makes a key with no value, for the parts of the entry that only need the key to exist.
void MakeKey(HKEY root, const std::wstring& key) {
  if (!CreateRegistryKey(root, key, kView)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Create Key Failed: %s", key.c_str());
  }
}

// With no helpers installed the Send To step is skipped silently; otherwise both names are deleted
// whether or not they exist.
void DeleteSendToEntries(const ShellInstallerSystem& system) {
  if (system.sendTo == nullptr) return;
  for (const wchar_t* name : kSendToNames) system.sendTo->DeleteSendToShortcut(name);
}

void RegisterThroughRegsvr32(const ShellInstallerSystem& system, bool unregister) {
  const RegistrationCommand command = ShellExtRegistrationCommand(system.programFolder, unregister);
  // A command with no program runs nothing and logs nothing.
  if (command.program.empty()) return;
  // An unset shellExecute is logged like a failed start; success means only that regsvr32 was
  // started, since the call does not wait for its result.
  if (!system.shellExecute || !system.shellExecute(command.program, command.parameters)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"ShellExecute Failed: %s %s", command.program.c_str(),
               command.parameters.c_str());
  }
}

// The 32-bit extension registers itself inside this process.
void RegisterInProcess(const ShellInstallerSystem& system, bool unregister) {
  const std::wstring path = system.programFolder + kShellExt32File;
  // Checked before loading so a missing file gets its own log line naming the full path.
  if (!PathExists(FilePath(path))) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"注册%s 文件的时候，发生错误：该文件不存在！", path.c_str());
    return;
  }
  // By absolute path; its own dependencies are looked for beside it.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"LoadLibrary Error : %s %d", path.c_str(),
               static_cast<int>(GetLastError()));
    return;
  }
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  const auto entry = reinterpret_cast<RegisterFn>(
      reinterpret_cast<void*>(GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer")));
  // A missing export counts as a failure (E_FAIL) and is logged the same way as a failed call.
  const HRESULT result = entry != nullptr ? entry() : E_FAIL;
  LogText(SUCCEEDED(result) ? L"Shell Ex注册成功" : L"Shell Ex注册失败");
  // Freed right after the one call; nothing from the module is kept.
  FreeLibrary(module);
}

void RegisterShellExtension(const ShellInstallerSystem& system, bool unregister) {
  // An empty folder registers nothing; the Send To deletions before this call have already run.
  if (system.programFolder.empty()) {
    LogText(L"GetModuleFileName Failed");
    return;
  }
  // An unset on64BitWindows counts as 32-bit Windows and takes the in-process path.
  if (system.on64BitWindows && system.on64BitWindows()) {
    RegisterThroughRegsvr32(system, unregister);
  } else {
    RegisterInProcess(system, unregister);
  }
}

bool ShellExecuteOpen(const std::wstring& program, const std::wstring& parameters) {
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_HIDE);
  // ShellExecuteW returns a value above 32 on success and an error code of 32 or less otherwise.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

// SHCNE_ASSOCCHANGED takes no items, so both item pointers are null.
void NotifyShellOfNamespace() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace

NamespaceEntry NewNamespaceEntry(const std::wstring& target, const std::wstring& icon) {
  NamespaceEntry entry;
  entry.name = kEntryName;
  entry.tip = kEntryTip;
  // If CoCreateGuid fails, classId stays empty, and AddNamespaceEntry and RemoveNamespaceEntry
  // then reject the entry without touching the registry.
  GUID guid = {};
  if (SUCCEEDED(CoCreateGuid(&guid))) {
    wchar_t text[40] = {};
    // Braced 8-4-4-4-12 hex form, 38 characters plus the terminator, which fits the 40-wide
    // buffer; the third group is printed in lower case, the others in upper case.
    swprintf(text, 40, L"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(guid.Data1),
             guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
             guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    entry.classId = text;
  }
  entry.target = target;
  entry.icon = icon;
  entry.handler = kNamespaceHandlerId;
  return entry;
}

ShellInstallerSystem ShellInstallerSystem::Real() {
  ShellInstallerSystem system;
  system.programFolder = RunningProgramFolder();
  // A 64-bit build of the program is not under WOW64, yet its Windows is 64-bit all the same.
  system.on64BitWindows = [] { return sizeof(void*) == 8 || IsWow64(); };
  system.shellExecute = &ShellExecuteOpen;
  system.notifyShell = &NotifyShellOfNamespace;
  // Read once here: helpers installed after this call are not seen through this value, and null
  // means the Send To step is skipped.
  system.sendTo = GetSendToShortcuts();
  return system;
}

RegistrationCommand ShellExtRegistrationCommand(const std::wstring& program_folder, bool unregister) {
  RegistrationCommand command;
  // The system's own regsvr32, never one found on the search path.
  command.program = SystemFolderFile(L"regsvr32.exe");
  // Example: folder "C:\Program Files\Lumo\" with unregister gives parameters /u /s "C:\Program
  // Files\Lumo\LumoShellExt64.dll"; the quotes keep the path with its space as one argument.
  command.parameters = std::wstring(unregister ? L"/u " : L"") + L"/s \"" + program_folder + kShellExt64File + L"\"";
  return command;
}

void InstallShellIntegration(const ShellInstallerSystem& system) {
  // Send To shortcuts go first, so they are removed even when the registration below fails or is
  // skipped.
  DeleteSendToEntries(system);
  RegisterShellExtension(system, false);
}

void UninstallShellIntegration(const ShellInstallerSystem& system) {
  DeleteSendToEntries(system);
  RegisterShellExtension(system, true);
}

void AddNamespaceEntry(const NamespaceEntry& entry, const ShellInstallerSystem& system) {
  // Checked before any path is built, so a bad id writes nothing and sends no notification.
  if (!IsClassIdText(entry.classId)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Namespace entry without class id: %s", entry.classId.c_str());
    return;
  }
  const std::wstring clsid = L"CLSID\\" + entry.classId;
  const HKEY classes = system.classesRoot;
  // Each write is independent: a failed one is logged and the following ones still run.
  WriteText(classes, clsid, nullptr, entry.name);
  WriteText(classes, clsid, L"InfoTip", entry.tip);
  WriteText(classes, clsid + L"\\DefaultIcon", nullptr, entry.icon);
  WriteText(classes, clsid + L"\\InProcServer32", nullptr, L"shdocvw.dll");
  WriteText(classes, clsid + L"\\InProcServer32", L"ThreadingModel", L"ApartMent");
  WriteText(classes, clsid + L"\\Instance", L"CLSID", kFolderShortcutClass);
  WriteText(classes, clsid + L"\\Instance\\InitPropertyBag", L"Target", entry.target);
  MakeKey(classes, clsid + L"\\shell");
  MakeKey(classes, clsid + L"\\shellex\\PropertySheetHandlers");
  // An empty handler name writes no handler subkey, leaving PropertySheetHandlers empty.
  if (!entry.handler.empty()) MakeKey(classes, clsid + L"\\shellex\\PropertySheetHandlers\\" + entry.handler);
  if (!WriteRegistryDword(classes, clsid + L"\\ShellFolder", L"Attributes", kShellFolderAttributes, kView)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Write Key Failed: %s\\ShellFolder", clsid.c_str());
  }
  WriteText(classes, clsid + L"\\ShellFolder", L"WantsFORPARSING", L"");
  WriteText(classes, clsid + L"\\ShellFolder", L"PinToNameSpaceTree", L"");
  // The NameSpace key under the local-machine root is written after the whole class tree and
  // carries the entry's name as its default value.
  WriteText(system.localMachine, kNameSpaceKey + entry.classId, nullptr, entry.name);
  // The shell is told once, after all writes, whatever their results.
  if (system.notifyShell) system.notifyShell();
}

void RemoveNamespaceEntry(const NamespaceEntry& entry, const ShellInstallerSystem& system) {
  if (!IsClassIdText(entry.classId)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Namespace entry without class id: %s", entry.classId.c_str());
    return;
  }
  // Both deletions run even when the first fails; one log line covers either failure and the shell
  // is still notified.
  const bool namespace_gone = DeleteRegistryTree(system.localMachine, kNameSpaceKey + entry.classId, KEY_WOW64_64KEY);
  const bool class_gone = DeleteRegistryTree(system.classesRoot, L"CLSID\\" + entry.classId, KEY_WOW64_64KEY);
  if (!namespace_gone || !class_gone) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Remove namespace entry failed: %s", entry.classId.c_str());
  }
  if (system.notifyShell) system.notifyShell();
}
