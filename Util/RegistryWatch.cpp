#include "Util/RegistryWatch.h"

namespace {

// Windows 8 and later keep a watch alive after the thread that asked ends; Windows 7 refuses the
// flag and ends the watch with the thread, signalling it, which only costs one extra read.
const DWORD kNotifyThreadAgnostic = 0x10000000;
const DWORD kNotifyFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

}  // namespace

bool CRegistryWatch::Changed(HKEY root, const std::wstring& path, REGSAM view) {
  std::lock_guard<std::mutex> guard(lock_);
  if (armed_ && root == root_ && path == path_ && view == view_ &&
      WaitForSingleObject(event_.get(), 0) == WAIT_TIMEOUT) {
    return false;
  }
  root_ = root;
  path_ = path;
  view_ = view;
  armed_ = ArmLocked();
  return true;
}

bool CRegistryWatch::ArmLocked() {
  if (!event_.valid()) event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_.valid()) return false;
  ResetEvent(event_.get());
  // Opened afresh each time: the key may have been deleted and made again. A key that does not
  // exist is watched through the nearest key above it that does: making it is a change there.
  std::wstring path = path_;
  while (RegOpenKeyExW(root_, path.c_str(), 0, KEY_NOTIFY | view_, key_.receive()) != ERROR_SUCCESS) {
    if (path.empty()) return false;
    const size_t cut = path.find_last_of(L'\\');
    path.resize(cut == std::wstring::npos ? 0 : cut);
  }
  LONG result = RegNotifyChangeKeyValue(key_.get(), TRUE, kNotifyFilter | kNotifyThreadAgnostic, event_.get(), TRUE);
  if (result == ERROR_INVALID_PARAMETER)
    result = RegNotifyChangeKeyValue(key_.get(), TRUE, kNotifyFilter, event_.get(), TRUE);
  return result == ERROR_SUCCESS;
}
