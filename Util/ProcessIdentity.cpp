#include "Util/ProcessIdentity.h"

#include <sddl.h>

#include "Util/StringUtil.h"

#include <vector>

const wchar_t kLocalSystemSid[] = L"S-1-5-18";

namespace {

bool ReadTokenIdentity(HANDLE process, DWORD process_id, ProcessIdentity* identity) {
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

bool ReadOwnProcessIdentity(ProcessIdentity* identity) {
  return ReadTokenIdentity(GetCurrentProcess(), GetCurrentProcessId(), identity);
}

bool ReadProcessIdentity(DWORD process_id, ProcessIdentity* identity) {
  if (process_id == 0) return false;
  if (process_id == GetCurrentProcessId()) return ReadOwnProcessIdentity(identity);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return false;
  const bool ok = ReadTokenIdentity(process, process_id, identity);
  CloseHandle(process);
  return ok;
}

bool IsSameUserAndSession(const ProcessIdentity& self, const ProcessIdentity& peer) {
  return !self.userSid.empty() && self.userSid == peer.userSid && self.sessionId == peer.sessionId;
}

std::wstring ProcessImagePath(DWORD process_id) {
  if (process_id == 0) return std::wstring();
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return std::wstring();
  // The longest path the system names: a program under a long folder must not read as unknown.
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  const BOOL ok = QueryFullProcessImageNameW(process, 0, &path[0], &length);
  CloseHandle(process);
  if (!ok || length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

bool IsOtherProcessOfThisProgram(DWORD process_id) {
  if (process_id == 0 || process_id == GetCurrentProcessId()) return false;
  static const std::wstring own = ProcessImagePath(GetCurrentProcessId());
  const std::wstring other = ProcessImagePath(process_id);
  return !own.empty() && !other.empty() && EqualsIgnoreCase(own, other) == 0;
}
