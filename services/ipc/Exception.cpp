/*
 * Turns a Windows error code into the message text that CWin32Exception carries.
 */
#include "services/ipc/Exception.h"

namespace utils {

// FormatMessageW allocates the text, which is freed with LocalFree; when it finds no text, the
// message is "error " followed by the code.
std::wstring Win32ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring result = length && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  // System messages end with a line break and sometimes a space; all are trimmed.
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
    result.pop_back();
  return result;
}

CWin32Exception::CWin32Exception(std::wstring where, DWORD error)
    : CException(std::move(where), Win32ErrorText(error)), error_(error) {}

}  // namespace utils
