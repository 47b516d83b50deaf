/*
 * The process's shell objects, the priority-to-overlay map and the per-kind path sets sit behind
 * one critical section, which every method except states() takes for its whole body. Remove drops
 * an object and every priority it owns. DestroyAllShellObjects empties both maps before calling
 * DestroyNow.
 */
#include "shellext/ShellObjectRegistry.h"

#include "Util/CriticalSectionLock.h"
#include "shellext/LumoIconOverlayShellExt.h"
#include "shellext/ShellExtLog.h"

namespace shellext {

CShellObjectRegistry::CShellObjectRegistry() { InitializeCriticalSection(&lock_); }

CShellObjectRegistry::~CShellObjectRegistry() { DeleteCriticalSection(&lock_); }

void CShellObjectRegistry::AddOverlay(CLumoIconOverlayShellExt* overlay) {
  CCriticalSectionLock hold(&lock_);
  objects_[overlay] = kShellObjectOverlay;
}

void CShellObjectRegistry::AddContextMenu(CRegisteredShellObject* menu) {
  CCriticalSectionLock hold(&lock_);
  objects_[menu] = kShellObjectContextMenu;
}

void CShellObjectRegistry::Remove(CRegisteredShellObject* object) {
  CCriticalSectionLock hold(&lock_);
  objects_.erase(object);
  // One overlay may own several priorities, so the whole map is scanned instead of stopping at the
  // first match.
  for (auto it = priorities_.begin(); it != priorities_.end();) {
    if (static_cast<CRegisteredShellObject*>(it->second) == object) {
      it = priorities_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t CShellObjectRegistry::size() const {
  CCriticalSectionLock hold(&lock_);
  return objects_.size();
}

void CShellObjectRegistry::UpdateOverlayState(const std::wstring& lower_path, int32_t state) {
  CCriticalSectionLock hold(&lock_);
  // The loop starts past the normal kind, so a state of 0 or any out-of-range value only erases
  // the path. For example, state 2 inserts into states_[2] and erases it from states_[1].
  for (uint32_t kind = kOverlaySynchronising; kind < kOverlayKindCount; ++kind) {
    if (kind == uint32_t(state)) {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Remove file %s %d", lower_path.c_str(), int(kind));
      states_[kind].insert(lower_path);
    } else if (!states_[kind].empty()) {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Remove file %s %d", lower_path.c_str(), int(kind));
      states_[kind].erase(lower_path);
    }
  }
}

void CShellObjectRegistry::ClearOverlayStates() {
  CCriticalSectionLock hold(&lock_);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Clear All file");
  for (auto& states : states_) states.clear();
}

const std::set<std::wstring>& CShellObjectRegistry::states(uint32_t kind) const {
  static const std::set<std::wstring> kNone;
  // Any out-of-range kind gets a static empty set, so callers need no bounds check.
  return kind < kOverlayKindCount ? states_[kind] : kNone;
}

void CShellObjectRegistry::DestroyAllShellObjects() {
  CCriticalSectionLock hold(&lock_);
  // Each destructor leaves the registry: destroy from a copy taken out of it.
  std::map<CRegisteredShellObject*, ShellObjectKind> objects;
  objects.swap(objects_);
  priorities_.clear();
  for (const auto& entry : objects) entry.first->DestroyNow();
}

void CShellObjectRegistry::SetPriorityOwner(uint32_t priority, CLumoIconOverlayShellExt* overlay) {
  CCriticalSectionLock hold(&lock_);
  priorities_[priority] = overlay;
}

CLumoIconOverlayShellExt* CShellObjectRegistry::PriorityOwner(uint32_t priority) const {
  CCriticalSectionLock hold(&lock_);
  const auto it = priorities_.find(priority);
  return it == priorities_.end() ? nullptr : it->second;
}

bool CShellObjectRegistry::AnyLowerPriorityClaims(uint32_t priority,
                                                  const std::function<bool(CLumoIconOverlayShellExt&)>& claims) {
  CCriticalSectionLock hold(&lock_);
  // The map is ordered by key, so with owners for 0, 1 and 2, asking for 2 calls claims on 0, then
  // 1, and stops at 2.
  for (auto it = priorities_.begin(); it != priorities_.end() && it->first < priority; ++it) {
    if (claims(*it->second)) return true;
  }
  return false;
}

}  // namespace shellext
