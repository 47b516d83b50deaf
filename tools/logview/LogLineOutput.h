#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Where LumoLogView's lines go. The program logs its lines in UTF-8; the viewer
// turns them back into wide text and writes them so Chinese survives: to a console with
// WriteConsoleW (whatever the console's code page, which under Wine is the OEM one and has no
// Chinese), to a file or pipe as UTF-8. Main thread only.

// A log line as wide text: `line` (not terminated) decoded from `code_page`, without the line
// ends the writer may have put at its end.
std::wstring DecodeLogLine(const char* line, size_t length, UINT code_page);

class CLogLineOutput {
 public:
  // `output` stays the caller's; it is tested once for being a console.
  explicit CLogLineOutput(HANDLE output);

  // Writes `line` and a line end. False when the handle took nothing.
  bool WriteLine(const std::wstring& line);

  bool console() const { return console_; }

 private:
  HANDLE output_;
  bool console_;
};
