/*
 * Reads the running program's version resource and passes its description, version and path to the
 * crash reporter at start-up. ReadFileVersionInfo loads the whole version block, takes the first
 * entry of its translation table to build the string-table prefix, and asks QueryText for each
 * wanted string. ParseVersion turns the file-version text into the numbers the reporter takes.
 * SetUpBugReport chains them and falls back to 1.0.0 whenever a stage yields nothing, then
 * initialises the reporter, sets its number and validates it, in that order.
 */
#include "VOReduRozoGUI/platform/BugReportSetup.h"

#include <vector>

#include "VOReduRozoGUI/tessel/BugReport.h"

namespace {

// Longest text QueryText keeps, in characters; longer texts are cut to this length.
const size_t kMaxVersionText = 260;

// Copies one string value out of the block. The reported length may take in the terminating NUL,
// so the text is cut at the first NUL. An empty result counts as missing, so the caller keeps its
// earlier value.
bool QueryText(const std::vector<BYTE>& block, const wchar_t* path, std::wstring* out) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path, &value, &length) || !value || length == 0) return false;
  std::wstring text(static_cast<const wchar_t*>(value), length);
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  if (text.empty()) return false;
  if (text.size() > kMaxVersionText) text.resize(kMaxVersionText);
  *out = text;
  return true;
}

}  // namespace

BOOL ReadFileVersionInfo(const std::wstring& path, std::wstring* description, std::wstring* version,
                         std::wstring* product_name) {
  if (path.empty()) return FALSE;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return FALSE;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return FALSE;
  // Each translation entry is a language word followed by a code-page word. Only the first entry
  // is used, so the length check asks for at least one whole entry.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      !translations || length < sizeof(Translation)) {
    return FALSE;
  }
  wchar_t prefix[64];
  // Each word is written as four lowercase hex digits: language 0x1 with code page 0x2 gives
  // "\StringFileInfo\00010002\".
  swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].code_page);
  std::wstring text;
  // Each output is written only when its string is found, so a missing string leaves the caller's
  // value as it was, and TRUE still comes back.
  if (description && QueryText(block, (std::wstring(prefix) + L"FileDescription").c_str(), &text)) *description = text;
  if (version && QueryText(block, (std::wstring(prefix) + L"FileVersion").c_str(), &text)) *version = text;
  if (product_name && QueryText(block, (std::wstring(prefix) + L"ProductName").c_str(), &text)) *product_name = text;
  return TRUE;
}

BOOL ParseVersion(const std::wstring& text, uint16_t* major, uint16_t* minor, uint32_t* build) {
  if (text.empty()) return FALSE;
  // The text needs at least two dots. "1.2" has one, so it fails before any output is written.
  const size_t first = text.find(L'.');
  if (first == std::wstring::npos) return FALSE;
  const size_t second = text.find(L'.', first + 1);
  if (second == std::wstring::npos) return FALSE;
  const size_t third = text.find(L'.', second + 1);
  const std::wstring build_text = text.substr(second + 1, third == std::wstring::npos ? std::wstring::npos : third - second - 1);
  // _wtol reads leading digits and gives 0 for a part with none. The casts keep only the low bits,
  // so a major of 70000 becomes 4464.
  if (major) *major = static_cast<uint16_t>(_wtol(text.substr(0, first).c_str()));
  if (minor) *minor = static_cast<uint16_t>(_wtol(text.substr(first + 1, second - first - 1).c_str()));
  if (build) *build = static_cast<uint32_t>(_wtol(build_text.c_str()));
  return TRUE;
}

BOOL SetUpBugReport() {
  wchar_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A result of MAX_PATH means the name may have been cut, so the path is left empty and the
  // version read fails instead of reading a truncated path.
  const std::wstring module_path(module, length < MAX_PATH ? length : 0);
  std::wstring description, version, product_name;
  ReadFileVersionInfo(module_path, &description, &version, &product_name);
  // These defaults apply when the program has no version block or its version text has fewer than
  // three parts. The parsed values replace them only when ParseVersion succeeds.
  uint16_t major = 1, minor = 0;
  uint32_t build = 0;
  if (!version.empty()) {
    uint16_t parsed_major = 0, parsed_minor = 0;
    uint32_t parsed_build = 0;
    if (ParseVersion(version, &parsed_major, &parsed_minor, &parsed_build)) {
      major = parsed_major;
      minor = parsed_minor;
      build = parsed_build;
    }
  }
  // The product name and description go in with the module path and the raw command line; the
  // remaining numeric arguments are fixed values.
  tessel::WNBugReport::InitBugReport(L"Halvix", description, module_path, GetCommandLineW(), major, minor, build, 1, 1,
                                     2052, 0, 0xFFFFFFFF);
  tessel::WNBugReport::SetBugReportUin(10000, L"");
  // Validation runs last, after the number is set.
  tessel::WNBugReport::ValidateBugReport();
  return TRUE;
}

void ValidateBugReportOnIdle(int reason) {
  // Only idle reason 1 triggers the re-check; every other reason does nothing.
  if (reason == 1) tessel::WNBugReport::ValidateBugReport();
}
