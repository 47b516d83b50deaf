#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "Util/ScopedWinHandle.h"

// Tells whether one registry key changed (a value set or removed, a subkey added or removed, in
// the key or below it) since the last look, so that a value read on every use can be read once
// and again only after a change. Watched with RegNotifyChangeKeyValue. A key that does not exist
// is watched through the nearest key above it that does, so a reader never misses a key that
// appears later (and reads again after any change there). Any thread; one lock.
class CRegistryWatch {
 public:
  CRegistryWatch() = default;
  CRegistryWatch(const CRegistryWatch&) = delete;
  CRegistryWatch& operator=(const CRegistryWatch&) = delete;

  // True the first time, after `root`\`path` (in registry view `view`) changed, and when the
  // watched key is another than last time (the caller's settings moved). The watch is armed
  // again before this returns true, so a change made while the caller reads is seen next time.
  bool Changed(HKEY root, const std::wstring& path, REGSAM view);

 private:
  // Opens the key and asks for the next change; false when the key cannot be watched.
  bool ArmLocked();

  std::mutex lock_;
  HKEY root_ = nullptr;
  std::wstring path_;
  REGSAM view_ = 0;
  bool armed_ = false;
  ScopedRegKey key_;
  ScopedKernelHandle event_;
};
