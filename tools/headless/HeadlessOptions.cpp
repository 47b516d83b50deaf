/*
 * Turns the runner's argument list into a HeadlessOptions. Arguments are read strictly as
 * name-value pairs, and each name picks the field its value fills after a check for that option.
 * The parse stops at the first bad pair with a message in *error. ParseNumber is the shared check
 * for the numeric options.
 */
#include "tools/headless/HeadlessOptions.h"

#include <cwchar>

#include "Util/CodePage.h"
#include "Util/HexText.h"

namespace {

// Accepts one to ten decimal digits only, with no sign or spaces. The sum is kept in 64 bits, so a
// ten-digit value like 4294967296 is seen to pass 0xFFFFFFFF and is refused instead of wrapping.
bool ParseNumber(const std::wstring& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    n = n * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (n > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

// Starts from default options, so values from an earlier call never leak in. A repeated option
// simply overwrites the earlier value.
bool ParseHeadlessOptions(const std::vector<std::wstring>& arguments, HeadlessOptions* options, std::string* error) {
  *options = HeadlessOptions();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& name = arguments[i];
    // A last argument with nothing after it fails here before its name is looked at, so an unknown
    // final argument gets this message rather than "unknown option".
    if (i + 1 >= arguments.size()) {
      *error = "an option without its value, or an unknown argument";
      return false;
    }
    const std::wstring& value = arguments[++i];
    if (name == L"--server") {
      options->server = value;
    } else if (name == L"--account") {
      if (!ParseNumber(value, &options->account) || options->account == 0) {
        *error = "--account takes a number above 0";
        return false;
      }
    } else if (name == L"--credential") {
      if (!HexToBytes(WideToUTF8(value), &options->credential) || options->credential.empty()) {
        *error = "--credential takes hexadecimal digits, two a byte";
        return false;
      }
    } else if (name == L"--folder") {
      options->folder = value;
    } else if (name == L"--app-folder") {
      options->appFolder = value;
    } else if (name == L"--stop-file") {
      options->stopFile = value;
    } else if (name == L"--ready-file") {
      options->readyFile = value;
    } else if (name == L"--control-file") {
      options->controlFile = value;
    } else if (name == L"--seconds") {
      if (!ParseNumber(value, &options->seconds)) {
        *error = "--seconds takes a number";
        return false;
      }
    } else if (name == L"--folder-lost") {
      if (value != L"stop" && value != L"rebind") {
        *error = "--folder-lost takes stop or rebind";
        return false;
      }
      options->rebindLostFolder = value == L"rebind";
    } else {
      *error = "unknown option";
      return false;
    }
  }
  if (options->server.empty() || options->account == 0 || options->credential.empty() || options->folder.empty()) {
    *error = "--server, --account, --credential and --folder are required";
    return false;
  }
  return true;
}
