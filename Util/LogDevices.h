#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Util/Settings.h"

namespace core_log {

// One formatted line and the names the viewer's filter looks at.
struct LogRecord {
  const char* line;  // narrow, not necessarily terminated
  size_t length;     // bytes, without a terminator
  const char* module;
  const char* base_name;
};

// Where lines go. Write is called under the device manager's lock, one line at a time; it
// returns the bytes delivered, 0 when the line was dropped.
class base_log_device {
 public:
  virtual ~base_log_device() = default;
  virtual int Write(const LogRecord& record) = 0;
};

// The viewer's window: each line is sent by WM_COPYDATA (waiting at most 15 s for the viewer).
class log_device_logview : public base_log_device {
 public:
  void set_window(HWND window) { window_ = window; }
  bool has_window() const { return window_ != nullptr; }
  int Write(const LogRecord& record) override;

 private:
  HWND window_ = nullptr;
};

// The viewer's shared-memory ring, kept mapped between lines: a line costs no system call (a
// named object's look-up is a call to the Wine server, and the engine logs dozens of lines per
// file). Whether a viewer runs is looked at again at most every kLookIntervalMs, by its wrap
// event, which only a running viewer holds: a viewer that starts is picked up, and the ring of
// one that stopped (even killed) let go, within that time. Configure looks at the next line.
class log_device_ring : public base_log_device {
 public:
  static const ULONGLONG kLookIntervalMs = 250;

  ~log_device_ring() override;
  void Configure(const std::wstring& mapping_name, const std::wstring& event_name, const settings::Key128& key);
  // True when a viewer's ring is mapped (looked for again when the interval is up).
  bool Ready();
  int Write(const LogRecord& record) override;

 private:
  void Look();
  void Release();

  std::wstring mapping_name_;
  std::wstring event_name_;
  settings::Key128 key_{};
  HANDLE mapping_ = nullptr;
  uint8_t* view_ = nullptr;
  size_t view_size_ = 0;
  ULONGLONG next_look_ = 0;  // GetTickCount64 time
};

// Keeps every line in memory, so tests can read what was logged (and what was not).
class log_device_memory : public base_log_device {
 public:
  int Write(const LogRecord& record) override;
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

// Hands each line to the viewer's window (when the suite's switch says so) or to the ring, and
// to every attached device. Any thread; the device lock makes delivery one line at a time.
class log_device_manager {
 public:
  log_device_manager();
  ~log_device_manager();
  log_device_manager(const log_device_manager&) = delete;
  log_device_manager& operator=(const log_device_manager&) = delete;

  void Configure(HWND viewer_window, bool to_viewer_window, const std::wstring& mapping_name,
                 const std::wstring& event_name, const settings::Key128& key);
  // The viewer's device's result.
  int Write(const LogRecord& record);
  // True when a line written now would reach a device: the viewer's (its window, or its ring)
  // or an attached one.
  bool Wanted();
  // An attached device gets every line until it is detached; the caller keeps ownership.
  void Attach(base_log_device* device);
  void Detach(base_log_device* device);

 private:
  CRITICAL_SECTION lock_;
  bool to_viewer_window_ = false;
  log_device_logview viewer_window_;
  log_device_ring ring_;
  std::vector<base_log_device*> attached_;
};

}  // namespace core_log
