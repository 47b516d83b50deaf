/*
 * Strips any scheme and any path from an endpoint text, then splits host from port at the first
 * colon.
 */
#include "VOReduRozo/engine/ServerEndpoint.h"

void SplitServerEndpoint(const std::wstring& text, std::wstring* host, uint32_t* port) {
  std::wstring rest = text;
  const size_t scheme = rest.find(L"://");
  if (scheme != std::wstring::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find(L'/');
  if (slash != std::wstring::npos) rest.erase(slash);
  const size_t colon = rest.find(L':');
  *host = rest.substr(0, colon);
  if (colon == std::wstring::npos) return;
  const std::wstring digits = rest.substr(colon + 1);
  uint32_t value = 0;
  for (wchar_t c : digits) {
    // A non-digit leaves *port untouched. The bound check keeps the value small before each
    // multiply, so "70000" ends at 70000 and fails the range test below.
    if (c < L'0' || c > L'9' || value > 65534) return;
    value = value * 10 + static_cast<uint32_t>(c - L'0');
  }
  if (!digits.empty() && value >= 1 && value <= 65534) *port = value;
}
