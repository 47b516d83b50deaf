#pragma once

#include <windows.h>

#include <string>

// DllRegisterServer and DllUnregisterServer: the three overlay classes, their identifiers
// under ShellIconOverlayIdentifiers, the icon paths under "SOFTWARE\LumoOverlays" and the
// shell's cached-extension values, and the context-menu class with its handler entries for files
// and folders, all under HKEY_LOCAL_MACHINE (tests give a key of their own).
//
// Registration never ends or starts Explorer: what the shell must do after a first
// registration goes through IShellRegistrationRefresh, whose shipped form only asks the shell
// to reload its associations and the overlay identifiers it has not loaded yet.
//
// Threads: the registering process's thread (regsvr32's).
namespace shellext {

class IShellRegistrationRefresh {
 public:
  // After a first registration, or one from another module path: the shell must learn of the
  // new overlays (where Explorer used to be restarted).
  virtual void OnNewRegistration() = 0;
  // After every registration: load the overlay identifiers not yet loaded.
  virtual void LoadNonloadedIconOverlayIdentifiers() = 0;

 protected:
  ~IShellRegistrationRefresh() = default;
};

// The shipped refresh: SHChangeNotify(SHCNE_ASSOCCHANGED) and
// SHLoadNonloadedIconOverlayIdentifiers.
class CShellRegistrationRefresh : public IShellRegistrationRefresh {
 public:
  void OnNewRegistration() override;
  void LoadNonloadedIconOverlayIdentifiers() override;
};

// Writes every key and value for `module_path`. S_OK; S_FALSE when the path has no folder;
// E_ACCESSDENIED when a key or value cannot be written (what was written stays).
HRESULT RegisterShellExt(HKEY root, const std::wstring& module_path, IShellRegistrationRefresh& refresh);

// Deletes what RegisterShellExt wrote; keys that are missing are skipped. Always S_OK.
HRESULT UnregisterShellExt(HKEY root);

// StringFromGUID2's form: upper case, in braces.
std::wstring ClassIdText(const CLSID& clsid);

}  // namespace shellext
