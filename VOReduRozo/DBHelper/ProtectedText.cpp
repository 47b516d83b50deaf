#include "VOReduRozo/DBHelper/ProtectedText.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Util/DataProtection.h"

const wchar_t kProtectedTextMarker[] = L"{DPAPI}";

namespace {

constexpr size_t kMarkerLength = sizeof(kProtectedTextMarker) / sizeof(wchar_t) - 1;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::wstring EncodeBase64(const uint8_t* data, size_t size) {
  std::wstring out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t b0 = data[i];
    const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out += static_cast<wchar_t>(kBase64[(triple >> 18) & 63]);
    out += static_cast<wchar_t>(kBase64[(triple >> 12) & 63]);
    out += i + 1 < size ? static_cast<wchar_t>(kBase64[(triple >> 6) & 63]) : L'=';
    out += i + 2 < size ? static_cast<wchar_t>(kBase64[triple & 63]) : L'=';
  }
  return out;
}

int Base64Value(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  return -1;
}

bool DecodeBase64(const wchar_t* text, size_t length, std::vector<uint8_t>* out) {
  if (length % 4 != 0) return false;
  out->clear();
  for (size_t i = 0; i < length; i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const wchar_t c = text[i + k];
      if (c == L'=' && i + 4 == length && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;  // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t triple = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                            (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    out->push_back(static_cast<uint8_t>(triple >> 16));
    if (pad < 2) out->push_back(static_cast<uint8_t>(triple >> 8));
    if (pad < 1) out->push_back(static_cast<uint8_t>(triple));
  }
  return true;
}

}  // namespace

bool IsProtectedText(const std::wstring& stored) {
  return stored.compare(0, kMarkerLength, kProtectedTextMarker) == 0;
}

bool ProtectText(const std::wstring& plain, std::wstring* stored) {
  stored->clear();
  if (plain.empty()) return true;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(plain.data());
  std::vector<uint8_t> clear(bytes, bytes + plain.size() * sizeof(wchar_t));
  std::vector<uint8_t> sealed;
  const bool ok = ProtectBytes(clear, &sealed);
  SecureZeroMemory(clear.data(), clear.size());
  if (!ok) return false;
  *stored = kProtectedTextMarker;
  *stored += EncodeBase64(sealed.data(), sealed.size());
  return true;
}

bool UnprotectText(const std::wstring& stored, std::wstring* plain) {
  plain->clear();
  if (!IsProtectedText(stored)) {
    *plain = stored;
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!DecodeBase64(stored.data() + kMarkerLength, stored.size() - kMarkerLength, &bytes) || bytes.empty()) {
    return false;
  }
  std::vector<uint8_t> clear;
  if (!UnprotectBytes(bytes, &clear)) return false;
  const bool whole = clear.size() % sizeof(wchar_t) == 0;
  if (whole) plain->assign(reinterpret_cast<const wchar_t*>(clear.data()), clear.size() / sizeof(wchar_t));
  SecureZeroMemory(clear.data(), clear.size());
  return whole;
}
