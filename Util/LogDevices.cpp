#include "Util/LogDevices.h"

#include <algorithm>

#include "Util/CriticalSectionLock.h"
#include "Util/LogRing.h"
#include "Util/LogRingHost.h"

namespace core_log {

namespace {
const UINT kViewerSendTimeoutMs = 15000;
}

int log_device_logview::Write(const LogRecord& record) {
  if (!window_ || !record.line) return 0;
  COPYDATASTRUCT data = {};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(record.length);
  data.lpData = const_cast<char*>(record.line);
  DWORD_PTR answer = 0;
  // A viewer that hangs or has gone costs at most the time-out; the line is then dropped.
  if (!SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, kViewerSendTimeoutMs,
                           &answer))
    return 0;
  return static_cast<int>(record.length);
}

log_device_ring::~log_device_ring() {
  Release();
  SecureZeroMemory(key_.data(), key_.size());
}

void log_device_ring::Configure(const std::wstring& mapping_name, const std::wstring& event_name,
                                const settings::Key128& key) {
  Release();
  mapping_name_ = mapping_name;
  event_name_ = event_name;
  key_ = key;
  next_look_ = 0;
}

void log_device_ring::Release() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
  view_ = nullptr;
  view_size_ = 0;
  mapping_ = nullptr;
}

void log_device_ring::Look() {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, event_name_.c_str());
  if (!event) {
    // No viewer: a ring still held would keep a stopped viewer's section alive for nobody.
    Release();
    return;
  }
  CloseHandle(event);
  if (view_) return;
  mapping_ = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mapping_name_.c_str());
  if (!mapping_) return;  // the viewer is between making its event and its section
  view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  view_size_ = MappedViewSize(view_);
  if (!view_) Release();
}

bool log_device_ring::Ready() {
  const ULONGLONG now = GetTickCount64();
  if (now >= next_look_) {
    Look();
    next_look_ = now + kLookIntervalMs;
  }
  return view_ != nullptr;
}

int log_device_ring::Write(const LogRecord& record) {
  if (!Ready()) return 0;  // no viewer
  const RingWriteResult result =
      WriteLogRingRecord(view_, view_size_, record.line, record.length, record.module, record.base_name, key_.data());
  if (result.wrapped) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name_.c_str());
    if (event) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
  return result.outcome == RingWriteOutcome::kWritten ? static_cast<int>(result.length) : 0;
}

int log_device_memory::Write(const LogRecord& record) {
  if (!record.line) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  lines_.emplace_back(record.line, record.length);
  return static_cast<int>(record.length);
}

std::vector<std::string> log_device_memory::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}

log_device_manager::log_device_manager() { InitializeCriticalSection(&lock_); }

log_device_manager::~log_device_manager() { DeleteCriticalSection(&lock_); }

void log_device_manager::Configure(HWND viewer_window, bool to_viewer_window, const std::wstring& mapping_name,
                                   const std::wstring& event_name, const settings::Key128& key) {
  CCriticalSectionLock lock(&lock_);
  viewer_window_.set_window(viewer_window);
  to_viewer_window_ = to_viewer_window;
  ring_.Configure(mapping_name, event_name, key);
}

int log_device_manager::Write(const LogRecord& record) {
  CCriticalSectionLock lock(&lock_);
  const int result = to_viewer_window_ ? viewer_window_.Write(record) : ring_.Write(record);
  for (base_log_device* device : attached_) device->Write(record);
  return result;
}

bool log_device_manager::Wanted() {
  CCriticalSectionLock lock(&lock_);
  if (!attached_.empty()) return true;
  return to_viewer_window_ ? viewer_window_.has_window() : ring_.Ready();
}

void log_device_manager::Attach(base_log_device* device) {
  if (!device) return;
  CCriticalSectionLock lock(&lock_);
  attached_.push_back(device);
}

void log_device_manager::Detach(base_log_device* device) {
  CCriticalSectionLock lock(&lock_);
  attached_.erase(std::remove(attached_.begin(), attached_.end(), device), attached_.end());
}

}  // namespace core_log
