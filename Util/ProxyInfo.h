#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The current user's Internet proxy setting (the one the system's browser uses), for the
// "system proxy" choice of the connection settings. Any thread.

struct SystemProxyInfo {
  std::wstring host;
  uint32_t port = 0;
  uint32_t enabled = 0;     // 1 when a named proxy is in use
  uint32_t configured = 0;  // 1 when the setting says anything but "direct"
};

// Fills `info` from the system: direct access gives enabled 0, configured 0; a named proxy
// with an HTTP entry gives enabled 1, configured 1 and its host and port; the "preconfigured"
// access type gives configured 1, enabled 0. Any other answer (another access type, a named
// proxy without an entry usable for HTTP) leaves `info` as it was. 1 on success, 0 when the
// system cannot be asked.
int GetSystemProxyInfo(SystemProxyInfo* info);

// Picks the HTTP proxy out of a proxy text as the system writes it: "host:port", "host", or
// a list of "scheme=host:port" entries separated by ';' or blanks ("http=h:8080;https=h:8443").
// The "http=" entry wins, else the first entry without a scheme. A missing or unusable port
// (not a number from 1 to 65535) is 80. False when no entry serves HTTP.
bool ParseHttpProxy(const std::wstring& text, std::wstring* host, uint32_t* port);

// The system query behind GetSystemProxyInfo: the access type (INTERNET_OPEN_TYPE_*) and the
// proxy text in the ANSI code page. Tests replace it; null restores the system query.
using ProxyOptionQuery = bool (*)(DWORD* access_type, std::string* proxy_text);
void SetProxyOptionQueryForTesting(ProxyOptionQuery query);
