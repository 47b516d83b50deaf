/*
 * Starts the log viewer as a child process whose output goes to a file, and ends it by
 * termination. TailOfFile reads the last lines of such a file from at most its final MiB.
 */
#include "tools/headless/testing/DevLogCapture.h"

#include "Util/testing/TestProgram.h"

#ifndef LUMO_LOGVIEW_EXE
// Empty when the build does not define it; FindBuiltExecutable then gets an empty build path.
#define LUMO_LOGVIEW_EXE ""
#endif

bool DevLogCapture::Start(const std::wstring& log_path) {
  // Ending any earlier viewer first keeps a second Start from leaking its process handle.
  Stop();
  path_ = log_path;
  const std::wstring exe = FindBuiltExecutable(L"LUMO_LOGVIEW_EXE", LUMO_LOGVIEW_EXE, L"\\tools\\logview\\LumoLogView.exe");
  std::string error;
  process_ = StartChildProcessWithOutput(exe, L"", log_path, &error);
  return process_ != nullptr;
}

void DevLogCapture::Stop() {
  if (!process_) return;
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, 10000);
  CloseHandle(process_);
  process_ = nullptr;
}

std::string TailOfFile(const std::wstring& path, size_t lines) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(no log)";
  // Only the end is read: a long run's log grows to many megabytes.
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  // Reading starts 1 MiB before the end, so the first line read may be cut.
  const LONGLONG kWindow = 1 << 20;
  if (size.QuadPart > kWindow) {
    LARGE_INTEGER from;
    from.QuadPart = size.QuadPart - kWindow;
    SetFilePointerEx(file, from, nullptr, FILE_BEGIN);
  }
  std::string text;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  size_t at = text.size();
  // Stops on the newline before the wanted lines. For "a\nb\nc\n" with lines = 2, `at` goes 6, 5,
  // 3, 1, so the result is "\nb\nc\n". With fewer newlines, rfind reaches npos and the whole text
  // is returned.
  for (size_t n = 0; n <= lines && at > 0 && at != std::string::npos; ++n) at = text.rfind('\n', at - 1);
  return text.substr(at == std::string::npos ? 0 : at);
}
