/*
 * Helpers for the sign-on login record. ResetLoginInfo clears or overwrites whichever parts a mask
 * selects. AccountNumberOf and IsValidAccountNumberText check an account number text, and
 * BuildFacePicturePath relies on that check before it builds a per-account picture path under the
 * shared data folder.
 */
#include "services/sso/SSOLoginInfo.h"

#include <windows.h>

#include <cstring>

#include "Util/SuiteFolders.h"

void ResetLoginInfo(SSOLoginInfo* info, uint32_t value, uint32_t mask) {
  if (mask & kInfoDetail1) info->details[0] = value;
  if (mask & kInfoDetail2) info->details[1] = value;
  if (mask & kInfoDetail3) info->details[2] = value;
  // The face state always goes to 0, whatever value is passed.
  if (mask & kInfoFaceState) info->face_state = 0;
  if (mask & kInfoIdentity) {
    std::memset(info->nickname, 0, sizeof(info->nickname));
    std::memset(info->account_text, 0, sizeof(info->account_text));
  }
  // Both the identity bit and the web-ticket bit wipe the ticket. SecureZeroMemory keeps the wipe
  // from being dropped as a dead store.
  if (mask & (kInfoIdentity | kInfoWebTicket)) {
    SecureZeroMemory(info->web_ticket, sizeof(info->web_ticket));
    info->web_ticket_length = 0;
  }
}

uint32_t AccountNumberOf(const std::wstring& account_text) {
  if (account_text.empty() || account_text.size() > 10) return 0;
  uint64_t value = 0;
  for (wchar_t c : account_text) {
    if (c < L'0' || c > L'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  // Ten digits can pass 32 bits: "4294967296" reaches 4294967296 in the 64-bit sum and yields 0.
  return value <= 0xFFFFFFFFull ? static_cast<uint32_t>(value) : 0;
}

bool IsValidAccountNumberText(const std::wstring& text) {
  // For example, "10001" passes, while "9999" (too short), "01234" (leading zero) and "10000"
  // (below 10001) fail.
  return text.size() >= 5 && text[0] != L'0' && AccountNumberOf(text) >= 10001;
}

bool BuildFacePicturePath(const std::wstring& shared_data_dir, const std::wstring& account_text, std::wstring* path) {
  if (shared_data_dir.empty() || !IsValidAccountNumberText(account_text)) return false;
  std::wstring folder = shared_data_dir;
  // A backslash is added only when missing, so "C:\Data" and "C:\Data\" both give
  // "C:\Data\VUFace\12345.png" for account "12345".
  if (folder.back() != L'\\') folder += L'\\';
  folder += L"VUFace";
  if (!CreateDirectoryChain(folder)) return false;
  *path = folder + L"\\" + account_text + L".png";
  return true;
}
