#pragma once

#include <windows.h>

#include <string>

// Security attributes for named kernel objects that other processes open (mutexes, events,
// shared memory). In place of a null DACL, which lets every account open, hold or replace the
// object, the descriptor grants access to the current user, SYSTEM and the administrators only.
// A low mandatory label is added only for objects that a lower-integrity peer must open.

class CSharedObjectSecurity {
 public:
  explicit CSharedObjectSecurity(bool allow_low_integrity_peer);
  ~CSharedObjectSecurity();
  CSharedObjectSecurity(const CSharedObjectSecurity&) = delete;
  CSharedObjectSecurity& operator=(const CSharedObjectSecurity&) = delete;

  // Not inheritable; null when the descriptor could not be built (pass null on: the system's
  // default security then applies, which is also private to the user).
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// Process-wide instances, built on first use (thread-safe) and kept until exit.
SECURITY_ATTRIBUTES* GetSharedObjectSecurityAttributes();
SECURITY_ATTRIBUTES* GetLowIntegritySharedObjectSecurityAttributes();

// The descriptor text used above, for the current user: "D:P(A;;GA;;;<user>)(A;;GA;;;SY)
// (A;;GA;;;BA)" and, for a low-integrity peer, "S:(ML;;NW;;;LW)". Empty when the user's SID
// cannot be read.
std::wstring SharedObjectSecurityDescriptorText(bool allow_low_integrity_peer);
