#include "shellext/ShellItemPath.h"

#include <vector>

namespace shellext {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool CanonicalShellItemPath(const std::wstring& path, std::wstring* canonical) {
  std::wstring prefix;
  size_t at = 0;
  size_t fixed_parts = 0;  // the components that make the root: none for a drive, two for a share
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    if (path.size() > 2 && !IsSeparator(path[2])) return false;  // "C:x" is relative to C:'s folder
    prefix = path.substr(0, 2);
    at = 2;
  } else if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    if (path[2] == L'?' || path[2] == L'.') return false;
    prefix = L"\\";
    at = 1;
    fixed_parts = 2;
  } else {
    return false;
  }
  std::vector<std::wstring> parts;
  while (at < path.size()) {
    while (at < path.size() && IsSeparator(path[at])) ++at;
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == at) break;
    const std::wstring part = path.substr(at, end - at);
    at = end;
    if (part == L".") {
      if (parts.size() < fixed_parts) return false;
      continue;
    }
    if (part == L"..") {
      if (parts.size() <= fixed_parts) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.size() < fixed_parts) return false;
  std::wstring result = prefix;
  for (const std::wstring& part : parts) result += L"\\" + part;
  // A bare drive keeps its form: "C:" and "C:\" are the same folder, which "C:\" says.
  if (fixed_parts == 0 && parts.empty() && path.size() > 2) result += L"\\";
  canonical->swap(result);
  return true;
}

}  // namespace shellext
