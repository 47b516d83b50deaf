#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// The development log viewer (LumoLogView) as a child process that writes the log lines of every
// Lumo process of this Wine prefix to a file, so a failure can show what the engine did. Start it
// before the program whose log it should catch. One thread drives it.
class DevLogCapture {
 public:
  DevLogCapture() {}
  ~DevLogCapture() { Stop(); }
  DevLogCapture(const DevLogCapture&) = delete;
  DevLogCapture& operator=(const DevLogCapture&) = delete;

  // False when the viewer does not start (callers go on without a log).
  bool Start(const std::wstring& log_path);
  void Stop();
  const std::wstring& path() const { return path_; }

 private:
  HANDLE process_ = nullptr;
  std::wstring path_;
};

// The last `lines` lines of a text file another process may still write; "(no log)" when it
// cannot be read.
std::string TailOfFile(const std::wstring& path, size_t lines);
