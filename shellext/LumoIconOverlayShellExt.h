#pragma once

#include <windows.h>
#include <shlobj.h>

#include <set>
#include <string>

#include "Util/ComObject.h"
#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellObjectRegistry.h"

// One of the three icon overlays Explorer asks, item by item, whether the item carries its
// overlay: normal (in sync), synchronising or failed. An item inside the sync root is failed
// when the failed set holds it or anything below it, else synchronising likewise, else normal;
// the cache folder and everything outside the root carry none, and nothing does while syncing
// is paused or no program is linked.
//
// Threads: Explorer makes and calls overlays on one thread (the class factory refuses others);
// the link window's thread changes the state sets in the registry, whose lock guards them.
// Made only through utils::TComObject (the class factory); registered for its whole life.
namespace shellext {

class CShellExtState;

// The SDK headers declare IShellIconOverlayIdentifier packed (alignment 1): as the first base it
// sits at the object's start, where its pointer is as aligned as every COM pointer must be.
class CLumoIconOverlayShellExt : public IShellIconOverlayIdentifier,
                                 public IPersistFile,
                                 public utils::CComRootBase,
                                 public CRegisteredShellObject {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();
  // QueryInterface through the table, between "Enter Function" and "Leave Function" log lines.
  static HRESULT InternalQueryInterface(void* object, const utils::ComInterfaceEntry* table, REFIID riid, void** out);

  // IPersistFile: Explorer never gets it (QueryInterface refuses it); every slot does nothing.
  STDMETHODIMP GetClassID(CLSID* class_id) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPCOLESTR file_name, DWORD mode) override;
  STDMETHODIMP Save(LPCOLESTR file_name, BOOL remember) override;
  STDMETHODIMP SaveCompleted(LPCOLESTR file_name) override;
  STDMETHODIMP GetCurFile(LPOLESTR* file_name) override;

  // IShellIconOverlayIdentifier. IsMemberOf: S_OK for a member, S_FALSE otherwise (also for a
  // null path, and for one that is not absolute or climbs out of its drive); the path is taken
  // in its canonical form (CanonicalShellItemPath). GetOverlayInfo reads the icon path once from
  // "Software\LumoOverlays", for each of the three kinds. GetPriority: 2, 1, 0 for normal, synchronising,
  // failed (the lowest number wins), and records this overlay as the owner of that priority.
  STDMETHODIMP IsMemberOf(LPCWSTR path, DWORD attributes) override;
  STDMETHODIMP GetOverlayInfo(LPWSTR icon_file, int capacity, int* index, DWORD* flags) override;
  STDMETHODIMP GetPriority(int* priority) override;

  uint32_t kind() const { return kind_; }

  void DestroyNow() override;

 protected:
  // `kind` is an OverlayKind; any other number makes an overlay that claims nothing.
  CLumoIconOverlayShellExt(CShellExtState& state, uint32_t kind);
  ~CLumoIconOverlayShellExt() override;

 private:
  // The membership rule after the cheap tests, for an item known to be the root or inside it.
  // Called with the registry's lock held (it reads the state sets and asks the overlays of a
  // lower priority number first).
  bool Claims(const std::wstring& item, DWORD attributes, const std::wstring& root);
  // True when `states` holds a path below `lower_item`.
  static bool HasStateBelow(const std::set<std::wstring>& states, const std::wstring& lower_item);

  CShellExtState& state_;
  const uint32_t kind_;
  uint32_t priority_ = 0;
  std::wstring icon_path_;
};

}  // namespace shellext
