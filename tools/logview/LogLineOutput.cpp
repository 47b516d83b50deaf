/*
 * Decodes log lines from a writer's code page into wide text without their line ends, and writes
 * wide lines either to a console with WriteConsoleW or to a file or pipe as UTF-8, both ending in
 * "\r\n".
 */
#include "tools/logview/LogLineOutput.h"

#include "Util/CodePage.h"

std::wstring DecodeLogLine(const char* line, size_t length, UINT code_page) {
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  return MultiByteToWide(std::string(line, length), code_page);
}

CLogLineOutput::CLogLineOutput(HANDLE output) : output_(output) {
  DWORD mode = 0;
  // A null or invalid handle counts as no console, and WriteFile then fails on it.
  console_ = output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode);
}

bool CLogLineOutput::WriteLine(const std::wstring& line) {
  if (console_) {
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    // Returns true only when the call succeeds and at least one character was written.
    return WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written > 0;
  }
  // The line end a Windows text file has, as the viewer always wrote it.
  const std::string text = WideToUTF8(line) + "\r\n";
  DWORD written = 0;
  return WriteFile(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written > 0;
}
