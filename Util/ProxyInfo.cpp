#include "Util/ProxyInfo.h"

#include <wininet.h>

#include <cstring>
#include <vector>

#include "Util/CodePage.h"
#include "Util/StringUtil.h"

namespace {

// INTERNET_PROXY_INFO as the narrow query fills it.
struct ProxyInfoNarrow {
  DWORD dwAccessType;
  const char* lpszProxy;
  const char* lpszProxyBypass;
};

bool SystemProxyOptionQuery(DWORD* access_type, std::string* proxy_text) {
  // The narrow form: its strings are ANSI on every system (the wide form's are not reliably wide).
  DWORD needed = 0;
  InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, nullptr, &needed);
  if (needed < sizeof(ProxyInfoNarrow)) return false;
  std::vector<uint8_t> buffer;
  try {
    buffer.assign(size_t(needed) + 1, 0);
  } catch (...) {
    return false;
  }
  DWORD size = needed;
  if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, buffer.data(), &size)) return false;
  ProxyInfoNarrow info;
  std::memcpy(&info, buffer.data(), sizeof(info));
  *access_type = info.dwAccessType;
  proxy_text->clear();
  if (info.lpszProxy != nullptr) {
    // The text lies inside the buffer; never read past its end.
    const char* begin = reinterpret_cast<const char*>(info.lpszProxy);
    const char* buffer_begin = reinterpret_cast<const char*>(buffer.data());
    const char* buffer_end = buffer_begin + buffer.size();
    if (begin >= buffer_begin && begin < buffer_end) {
      const char* end = begin;
      while (end < buffer_end && *end != '\0') ++end;
      proxy_text->assign(begin, end);
    } else {
      proxy_text->assign(begin);
    }
  }
  return true;
}

ProxyOptionQuery g_query = &SystemProxyOptionQuery;

bool IsListSeparator(wchar_t c) { return c == L';' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Splits "host:port"; the port is optional, an IPv6 host is written in brackets ("[::1]:8080").
void SplitHostPort(const std::wstring& entry, std::wstring* host, uint32_t* port) {
  size_t colon = std::wstring::npos;
  if (!entry.empty() && entry[0] == L'[') {
    const size_t bracket = entry.find(L']');
    if (bracket != std::wstring::npos && bracket + 1 < entry.size() && entry[bracket + 1] == L':') colon = bracket + 1;
  } else if (entry.find(L':') == entry.rfind(L':')) {  // at most one ':'
    colon = entry.find(L':');
  }
  *port = 80;
  *host = entry.substr(0, colon);
  if (colon == std::wstring::npos) return;
  const std::wstring digits = entry.substr(colon + 1);
  uint32_t value = 0;
  bool ok = !digits.empty() && digits.size() <= 5;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') {
      ok = false;
      break;
    }
    value = value * 10 + uint32_t(c - L'0');
  }
  if (ok && value >= 1 && value <= 65535) *port = value;
}

}  // namespace

bool ParseHttpProxy(const std::wstring& text, std::wstring* host, uint32_t* port) {
  std::wstring plain;  // the first entry without a scheme
  std::wstring http;   // the "http=" entry
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsListSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsListSeparator(text[i])) ++i;
    if (i == start) break;
    std::wstring entry = text.substr(start, i - start);
    const size_t equals = entry.find(L'=');
    if (equals == std::wstring::npos) {
      if (plain.empty()) plain = entry;
    } else if (http.empty() && EqualsIgnoreCase(entry.substr(0, equals), L"http") == 0) {
      http = entry.substr(equals + 1);
    }
  }
  std::wstring chosen = !http.empty() ? http : plain;
  if (StartsWithIgnoreCase(chosen, L"http://")) chosen = chosen.substr(7);
  while (!chosen.empty() && chosen.back() == L'/') chosen.pop_back();
  if (chosen.empty()) return false;
  std::wstring parsed_host;
  uint32_t parsed_port = 80;
  SplitHostPort(chosen, &parsed_host, &parsed_port);
  if (parsed_host.empty()) return false;
  *host = parsed_host;
  *port = parsed_port;
  return true;
}

int GetSystemProxyInfo(SystemProxyInfo* info) {
  DWORD access_type = 0;
  std::string proxy_text;
  if (info == nullptr || !g_query(&access_type, &proxy_text)) return 0;
  switch (access_type) {
    case INTERNET_OPEN_TYPE_DIRECT:
      info->enabled = 0;
      info->configured = 0;
      break;
    case INTERNET_OPEN_TYPE_PROXY: {
      std::wstring host;
      uint32_t port = 80;
      if (!proxy_text.empty() && ParseHttpProxy(MultiByteToWide(proxy_text, CP_ACP), &host, &port)) {
        info->enabled = 1;
        info->configured = 1;
        info->host = host;
        info->port = port;
      }
      break;
    }
    case INTERNET_OPEN_TYPE_PRECONFIG:
      info->configured = 1;
      info->enabled = 0;
      break;
    default:
      break;
  }
  return 1;
}

void SetProxyOptionQueryForTesting(ProxyOptionQuery query) {
  g_query = query != nullptr ? query : &SystemProxyOptionQuery;
}
