#pragma once

#include <windows.h>

#include <string>

// The failures of the IPC kernel (threads, events, the completion port, buffers, the pool). This
// is the one corner of the program that reports failures as exceptions; every IPC operation
// above the kernel catches them and returns a result code instead.
namespace utils {

class CException {
 public:
  // `where`: the failing operation, such as "CThread::Start()".
  CException(std::wstring where, std::wstring message) : where_(std::move(where)), message_(std::move(message)) {}
  virtual ~CException() = default;

  virtual const std::wstring& GetWhere() const { return where_; }
  virtual const std::wstring& GetMessage() const { return message_; }

 private:
  std::wstring where_;
  std::wstring message_;
};

// A failed Windows call: the message is the system's text for the error code.
class CWin32Exception : public CException {
 public:
  CWin32Exception(std::wstring where, DWORD error);
  DWORD GetError() const { return error_; }

 private:
  DWORD error_;
};

// The system's text for a Windows error code, without the trailing line break; "error <n>" when
// the system has none.
std::wstring Win32ErrorText(DWORD error);

}  // namespace utils
