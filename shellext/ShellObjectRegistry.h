#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "shellext/ShellExtClassIds.h"

// Every overlay and context-menu object alive in the process, the overlays' priority map, and
// the path states the overlays draw.
//
// The registry keeps the state sets of the synchronising and failed kinds (a path-state record
// moves the path into exactly one of them), so an overlay that Explorer makes after the
// program's records arrived draws them too. It lets module detach free what Explorer never
// released, and lets the overlays exclude each other: an overlay asks the ones with a lower
// priority number (failed before synchronising before normal) whether they claim an item first.
//
// One lock guards the registry, the priority map and the state sets. It is taken alone or
// inside the module's global lock, never the other way round. Any thread.
namespace shellext {

class CLumoIconOverlayShellExt;

enum ShellObjectKind : uint32_t {
  kShellObjectOverlay = 0,
  kShellObjectContextMenu = 1,
};

// What the registry may do with an object it holds, whatever its reference count.
class CRegisteredShellObject {
 public:
  // Destroys the object now (module detach).
  virtual void DestroyNow() = 0;

 protected:
  virtual ~CRegisteredShellObject() = default;
};

class CShellObjectRegistry {
 public:
  CShellObjectRegistry();
  ~CShellObjectRegistry();
  CShellObjectRegistry(const CShellObjectRegistry&) = delete;
  CShellObjectRegistry& operator=(const CShellObjectRegistry&) = delete;

  void AddOverlay(CLumoIconOverlayShellExt* overlay);
  void AddContextMenu(CRegisteredShellObject* menu);
  // Forgets the object, and every priority it answered with (so no overlay calls it again).
  void Remove(CRegisteredShellObject* object);
  size_t size() const;

  // A kind-1 link record: `lower_path` joins the set of the kind that equals `state` and leaves
  // the other set (the normal kind keeps none).
  void UpdateOverlayState(const std::wstring& lower_path, int32_t state);
  // Empties the state sets (a new sync root, or the program gone).
  void ClearOverlayStates();
  // The lower-case paths that have the state of overlay kind `kind` (always empty for the
  // normal kind). Read with lock() held.
  const std::set<std::wstring>& states(uint32_t kind) const;
  // Destroys every registered object (module detach) and empties the registry.
  void DestroyAllShellObjects();

  // OverlayPriorityMap: `overlay` is the one answering for `priority` from now on.
  void SetPriorityOwner(uint32_t priority, CLumoIconOverlayShellExt* overlay);
  // The overlay answering for `priority`, null when none does.
  CLumoIconOverlayShellExt* PriorityOwner(uint32_t priority) const;
  // Runs `claims` for each overlay that answered a priority below `priority`, lowest first,
  // under the lock, until one returns true; true when one did.
  bool AnyLowerPriorityClaims(uint32_t priority, const std::function<bool(CLumoIconOverlayShellExt&)>& claims);

  // The registry's lock, for an overlay reading the state sets.
  CRITICAL_SECTION* lock() { return &lock_; }

 private:
  mutable CRITICAL_SECTION lock_;
  std::map<CRegisteredShellObject*, ShellObjectKind> objects_;  // ShellObjectRegistry
  std::map<uint32_t, CLumoIconOverlayShellExt*> priorities_;     // OverlayPriorityMap
  std::set<std::wstring> states_[kOverlayKindCount];             // by overlay kind
};

}  // namespace shellext
