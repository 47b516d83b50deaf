#pragma once

#include <windows.h>

#include <functional>
#include <string>

class ISendToShortcuts;

// Puts the program's shell integration in place and takes it away: the Explorer shell extension's
// registration, the stale Send To entries, and the sync folder's entry in Explorer's computer
// namespace. The engine installs at creation and adds and removes the namespace entry around a
// login; the GUI installs and uninstalls for its command-line actions. Failures are logged, not
// returned: the program runs on without its shell integration.
//
// Any thread, one call at a time.

// The sync folder's namespace entry (one per sync folder while logged in).
struct NamespaceEntry {
  std::wstring name;     // "Morvane-Lumo"
  std::wstring tip;      // "从这里进入Lumo"
  std::wstring classId;  // "{...}", new for each entry
  std::wstring target;   // the sync folder
  std::wstring icon;     // the icon file shown for the entry
  std::wstring handler;  // the name of the entry's property-sheet handler key
};

// The engine's fixed identifier, used as the entry's property-sheet handler key name.
extern const wchar_t kNamespaceHandlerId[];

// A new entry for `target` with `icon`: a fresh class id (CoCreateGuid), the entry's name, tip
// and handler.
NamespaceEntry NewNamespaceEntry(const std::wstring& target, const std::wstring& icon);

// What the installer reaches outside the program. Real() is the running system; tests replace
// parts of it.
struct ShellInstallerSystem {
  std::wstring programFolder;  // with a trailing '\'; where the shell extension lies
  HKEY classesRoot = HKEY_CLASSES_ROOT;
  HKEY localMachine = HKEY_LOCAL_MACHINE;
  // Whether Windows is 64-bit: the process itself is 64-bit, or a 32-bit one under WOW64. There
  // Explorer is 64-bit and takes only the 64-bit extension.
  std::function<bool()> on64BitWindows;
  // Starts `program` with `parameters` (ShellExecuteW, verb "open") and does not wait.
  std::function<bool(const std::wstring& program, const std::wstring& parameters)> shellExecute;
  // Tells Explorer that its namespace changed.
  std::function<void()> notifyShell;
  ISendToShortcuts* sendTo = nullptr;

  static ShellInstallerSystem Real();
};

// How the program on 64-bit Windows has the 64-bit shell extension in `program_folder` registered (or
// unregistered): regsvr32 from the system folder, silent, with the extension's quoted full path.
struct RegistrationCommand {
  std::wstring program;
  std::wstring parameters;
};
RegistrationCommand ShellExtRegistrationCommand(const std::wstring& program_folder, bool unregister);

// Deletes the Send To entries "我的Lumo" and "Lumo", then registers (unregisters) the shell
// extension: through regsvr32 on 64-bit Windows, else by loading the 32-bit extension from the
// program's folder and calling its DllRegisterServer (DllUnregisterServer).
void InstallShellIntegration(const ShellInstallerSystem& system = ShellInstallerSystem::Real());
void UninstallShellIntegration(const ShellInstallerSystem& system = ShellInstallerSystem::Real());

// Writes the entry's keys and values in the registry's 64-bit view (a failed key skips its
// values and the rest goes on) and tells the shell.
void AddNamespaceEntry(const NamespaceEntry& entry,
                       const ShellInstallerSystem& system = ShellInstallerSystem::Real());
// Deletes the entry's namespace key and its whole class key tree, and tells the shell.
void RemoveNamespaceEntry(const NamespaceEntry& entry,
                          const ShellInstallerSystem& system = ShellInstallerSystem::Real());
