#include "Util/RegistryValue.h"

#include <cstring>

#include "Util/ScopedWinHandle.h"

bool ReadRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view,
                       std::vector<uint8_t>* data, DWORD* type) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.receive()) != ERROR_SUCCESS) return false;
  // The value may grow between the size query and the read: ask again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD value_type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &value_type, nullptr, &size) != ERROR_SUCCESS) return false;
    try {
      data->assign(size_t(size) + 2, 0);  // room for a terminator the value may lack
    } catch (...) {
      return false;
    }
    DWORD read = size;
    const LONG result = RegQueryValueExW(key.get(), name.c_str(), nullptr, &value_type, data->data(), &read);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS || read > size) return false;
    data->resize(read);
    if (type != nullptr) *type = value_type;
    return true;
  }
  return false;
}

bool ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view,
                        std::wstring* text, bool allow_expand) {
  std::vector<uint8_t> data;
  DWORD type = REG_NONE;
  if (!ReadRegistryValue(root, subkey, name, view, &data, &type)) return false;
  if (type != REG_SZ && !(allow_expand && type == REG_EXPAND_SZ)) return false;
  std::wstring value(data.size() / sizeof(wchar_t), L'\0');
  if (!value.empty()) std::memcpy(&value[0], data.data(), value.size() * sizeof(wchar_t));
  const size_t end = value.find(L'\0');
  if (end != std::wstring::npos) value.resize(end);
  *text = value;
  return true;
}

namespace {

bool CreateKeyForWriting(HKEY root, const std::wstring& subkey, REGSAM view, ScopedRegKey* key) {
  return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | view, nullptr, key->receive(),
                         nullptr) == ERROR_SUCCESS;
}

bool WriteRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data,
                        DWORD size, REGSAM view) {
  ScopedRegKey key;
  if (!CreateKeyForWriting(root, subkey, view, &key)) return false;
  return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

bool WriteRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& text,
                         REGSAM view) {
  return WriteRegistryValue(root, subkey, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)), view);
}

bool WriteRegistryDword(HKEY root, const std::wstring& subkey, const wchar_t* name, DWORD value, REGSAM view) {
  return WriteRegistryValue(root, subkey, name, REG_DWORD, &value, sizeof value, view);
}

bool CreateRegistryKey(HKEY root, const std::wstring& subkey, REGSAM view) {
  ScopedRegKey key;
  return CreateKeyForWriting(root, subkey, view, &key);
}
