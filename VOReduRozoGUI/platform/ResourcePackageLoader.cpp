/*
 * Finds the resource package beside the running program, deciphers it into memory with the key
 * from settings and hands the bytes to the platform. A failure to read or decipher and a failure
 * to parse are logged separately, and both fail the step.
 */
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"

#include <vector>

#include "Util/CoreLog.h"
#include "Util/KTEncryptFile.h"
#include "Util/Settings.h"
#include "VOReduRozoGUI/tessel/CoreCenter.h"

namespace {
const uint32_t kLogModule = 24;
}  // namespace

std::wstring ResourcePackagePathFor(const std::wstring& program_path) {
  if (program_path.empty()) return std::wstring();
  const size_t name_start = program_path.find_last_of(L"\\/");
  const size_t dot = program_path.rfind(L'.');
  // A dot counts only after the last separator. "C:\my.dir\x" has its dot before the slash, so
  // ".dat" is appended to the whole path.
  const bool has_extension = dot != std::wstring::npos && (name_start == std::wstring::npos || dot > name_start);
  return (has_extension ? program_path.substr(0, dot) : program_path) + L".dat";
}

BOOL LoadResourcePackage() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that fills the buffer may have been cut, so it fails the step.
  if (length == 0 || length >= MAX_PATH) return FALSE;
  return LoadResourcePackageFrom(ResourcePackagePathFor(std::wstring(path, length)));
}

BOOL LoadResourcePackageFrom(const std::wstring& package_path) {
  if (package_path.empty()) return FALSE;
  auto* engine = new KTEncrypt::CTEAEncryptEngine();
  const settings::Key128 key = settings::ResourceKey();
  std::vector<uint8_t> bytes;
  // The key is set first; if SetKey fails, the file is never read.
  const bool deciphered = engine->SetKey(key.data(), static_cast<uint32_t>(key.size())) &&
                          KTEncrypt::CKTEncryptFile::DecryptFileToMemory(package_path.c_str(), engine, &bytes);
  // The engine is released on both paths before the result is checked.
  engine->Release();
  if (!deciphered) {
    LogPrintfW(__FILE__, kLogModule, L"The resource package %s cannot be read or deciphered", package_path.c_str());
    return FALSE;
  }
  std::wstring error;
  // InitPlatform parses the bytes, and its error text goes into the log.
  if (!tessel::CoreCenter::InitPlatform(bytes, &error)) {
    LogPrintfW(__FILE__, kLogModule, L"The resource package %s is not usable: %s", package_path.c_str(), error.c_str());
    return FALSE;
  }
  return TRUE;
}
