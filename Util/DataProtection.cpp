#include "Util/DataProtection.h"

#include <windows.h>
#include <wincrypt.h>

bool ProtectBytes(const std::vector<uint8_t>& plain, std::vector<uint8_t>* sealed) {
  sealed->clear();
  if (plain.empty()) return true;
  DATA_BLOB in;
  in.pbData = const_cast<BYTE*>(plain.data());
  in.cbData = static_cast<DWORD>(plain.size());
  DATA_BLOB out = {0, nullptr};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  sealed->assign(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectBytes(const std::vector<uint8_t>& sealed, std::vector<uint8_t>* plain) {
  plain->clear();
  if (sealed.empty()) return false;
  DATA_BLOB in;
  in.pbData = const_cast<BYTE*>(sealed.data());
  in.cbData = static_cast<DWORD>(sealed.size());
  DATA_BLOB out = {0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  plain->assign(out.pbData, out.pbData + out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}
