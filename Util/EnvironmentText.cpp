#include "Util/EnvironmentText.h"

#include <windows.h>

#include <vector>

bool ExpandEnvironmentText(const std::wstring& text, std::wstring* expanded) {
  // The environment may change between the two calls: ask again while the text grows.
  DWORD capacity = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  for (int attempt = 0; capacity != 0 && attempt < 4; ++attempt) {
    std::vector<wchar_t> buffer(capacity + 1, L'\0');
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), capacity + 1);
    if (needed == 0) return false;
    if (needed <= capacity + 1) {
      expanded->assign(buffer.data());
      return true;
    }
    capacity = needed;
  }
  return false;
}
