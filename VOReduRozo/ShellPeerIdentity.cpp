/*
 * Finds the process that owns a window and reads that process's identity.
 */
#include "VOReduRozo/ShellPeerIdentity.h"

bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity) {
  DWORD process_id = 0;
  if (!window || !GetWindowThreadProcessId(window, &process_id)) return false;
  return ReadProcessIdentity(process_id, identity);
}
