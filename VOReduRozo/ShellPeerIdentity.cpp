#include "VOReduRozo/ShellPeerIdentity.h"

#include <sddl.h>

#include <vector>


namespace {

bool ReadProcessIdentity(HANDLE process, DWORD process_id, ShellPeerIdentity* identity) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  bool ok = needed != 0 && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
  CloseHandle(token);
  if (!ok) return false;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return false;
  identity->userSid = text;
  LocalFree(text);
  return ProcessIdToSessionId(process_id, &identity->sessionId) != FALSE;
}

}  // namespace

bool ReadOwnProcessIdentity(ShellPeerIdentity* identity) {
  return ReadProcessIdentity(GetCurrentProcess(), GetCurrentProcessId(), identity);
}

bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity) {
  DWORD process_id = 0;
  if (!window || !GetWindowThreadProcessId(window, &process_id) || process_id == 0) return false;
  if (process_id == GetCurrentProcessId()) return ReadOwnProcessIdentity(identity);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return false;
  const bool ok = ReadProcessIdentity(process, process_id, identity);
  CloseHandle(process);
  return ok;
}

bool IsSameUserAndSession(const ShellPeerIdentity& self, const ShellPeerIdentity& peer) {
  return !self.userSid.empty() && self.userSid == peer.userSid && self.sessionId == peer.sessionId;
}
