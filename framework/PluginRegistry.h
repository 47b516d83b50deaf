#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>
#include <vector>

#include "framework/PluginInfo.h"

// The hosted plug-ins: their info records, their application records and one entry per plug-in
// object with the library it came from. GUI thread. The registry owns the records.
class CPluginRegistry {
 public:
  // How a plug-in's library is asked and freed (replaced in tests).
  struct LibraryOps {
    bool (*can_unload)(HMODULE module);  // true when the library agrees to go
    void (*free)(HMODULE module);
  };
  static const LibraryOps kSystemLibraryOps;  // DllCanUnloadNow == S_OK, then FreeLibrary

  explicit CPluginRegistry(const LibraryOps& ops = kSystemLibraryOps) : ops_(ops) {}
  ~CPluginRegistry();
  CPluginRegistry(const CPluginRegistry&) = delete;
  CPluginRegistry& operator=(const CPluginRegistry&) = delete;

  // Adds a plug-in object (kept by identity only, no reference) loaded from `module` (null when
  // it has no library of its own); returns its info record for the caller to fill.
  CPluginInfo* AddPlugin(IUnknown* plugin, HMODULE module);
  CPluginAppInfo* AddAppInfo();
  // Empties the info records, the application records and the plug-in entries, in that order.
  void Clear();

  // The plug-in's name and identifier; false for a plug-in the registry does not know.
  bool Lookup(IUnknown* plugin, std::wstring* name, GUID* identifier) const;
  // True when the plug-in's library (if any) agrees to be unloaded.
  bool CanUnload(IUnknown* plugin) const;
  // Frees the library of the plug-in whose identity is given and forgets the plug-in. Called
  // after the last reference to the plug-in object is gone, so it takes the identity taken
  // while the object lived.
  void UnloadByIdentity(IUnknown* identity);

  // The object's IUnknown address (its COM identity).
  static IUnknown* IdentityOf(IUnknown* object);

 private:
  struct Entry {
    IUnknown* identity;
    HMODULE module;
    CPluginInfo* info;
  };
  const Entry* FindIdentity(IUnknown* identity) const;
  const Entry* Find(IUnknown* plugin) const { return FindIdentity(IdentityOf(plugin)); }

  LibraryOps ops_;
  std::vector<CPluginInfo*> infos_;
  std::vector<CPluginAppInfo*> app_infos_;
  std::vector<Entry> entries_;
};
