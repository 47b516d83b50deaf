/*
 * Shortens an account name for display by keeping its first eight characters.
 */
#include "VOReduRozoGUI/SyncDiskGUI/program/ShortAccountName.h"

namespace {
const size_t kShortNameLength = 8;
}  // namespace

std::wstring ShortAccountName(const std::wstring& name) {
  // For example, "123456789" becomes "12345678..." and a name of eight or fewer stays whole.
  return name.size() > kShortNameLength ? name.substr(0, kShortNameLength) + L"..." : name;
}
