/*
 * Finds the network-manager library in a list of absolute folders, loads the first copy that
 * loads, binds its two exports and keeps the object its creator returns. Every interface call is
 * forwarded to that object, or does nothing or returns 0 when there is none. The object is freed
 * through the library's destroyer, and the library itself stays loaded. Also converts wide text to
 * the ANSI code page.
 */
#include "services/netmgr/KTNetworkMgr.h"

#include <vector>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/ProgramFolder.h"
#include "Util/SuiteRegistry.h"
#include "Util/ThisModule.h"

namespace Network {

const wchar_t kNetworkMgrFileName[] = L"KTNetworkMgr.dll";

namespace {

const uint32_t kLogModule = 2;
const char kLogSource[] = "KTNetworkMgr";

// Accepts a drive path with a separator ("C:\x", "C:/x") or a UNC path ("\\server\share"). "C:x"
// is relative to the drive's current folder, so it is rejected, and so is a plain "beside".
bool IsAbsolute(const std::wstring& folder) {
  return (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
         folder.compare(0, 2, L"\\\\") == 0;
}

}  // namespace

// Yields zero to two folders. The program's folder is left out when it is unknown, and the install
// folder when the registry lookup fails or gives an empty string.
std::vector<std::wstring> NetworkMgrSearchFolders() {
  std::vector<std::wstring> folders;
  std::wstring beside = ModuleFolder(ThisModule());
  if (!beside.empty()) beside.pop_back();  // listed without the trailing separator
  if (!beside.empty()) folders.push_back(beside);
  std::wstring install;
  if (GetInstallDir(&install) && !install.empty()) folders.push_back(install);
  return folders;
}

CKTNetworkMgr::CKTNetworkMgr() { Load(NetworkMgrSearchFolders()); }

CKTNetworkMgr::CKTNetworkMgr(const std::vector<std::wstring>& folders) { Load(folders); }

CKTNetworkMgr::~CKTNetworkMgr() {
  // The object came from the library, so only the library's destroyer frees it.
  if (object_ && destroy_) destroy_(object_);
  object_ = nullptr;
  destroy_ = nullptr;
  module_ = nullptr;  // the library stays loaded
}

void CKTNetworkMgr::Load(const std::vector<std::wstring>& folders) {
  // Only absolute folders: a relative one would be resolved against the current folder, which
  // anyone may have put a library into.
  for (const std::wstring& folder : folders) {
    if (!IsAbsolute(folder)) continue;
    std::wstring path = folder;
    // IsAbsolute needs at least two characters, so back() has a character to read. "C:\Lib\" and
    // "C:\Lib" both give "C:\Lib\KTNetworkMgr.dll".
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += kNetworkMgrFileName;
    if (!RegularFileExists(FilePath(path))) continue;
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH resolves the library's own dependencies from
    // its folder first. A copy that fails to load lets the search go on to the next folder.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_) break;
  }
  if (!module_) {
    LogPrintfW(kLogSource, kLogModule, L"启动 KTNetworkMgr.dll 失败!!!\r\n");
    return;
  }
  const auto create =
      reinterpret_cast<CreateKTNetworkMgrFn>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateKTNetworkMgr")));
  destroy_ =
      reinterpret_cast<DestroyKTNetworkMgrFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DestroyKTNetworkMgr")));
  // A library without its creator is unloaded at once, leaving module() null, so the loader looks
  // the same as when no library was found.
  if (!create) {
    FreeLibrary(module_);
    module_ = nullptr;
    destroy_ = nullptr;
    return;
  }
  // A null object leaves every call empty while the library stays loaded.
  object_ = create();
}

void CKTNetworkMgr::Operation1(uintptr_t a) {
  if (object_) object_->Operation1(a);
}

void CKTNetworkMgr::Operation2(uintptr_t a) {
  if (object_) object_->Operation2(a);
}

int CKTNetworkMgr::Operation3(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) {
  return object_ ? object_->Operation3(a, b, c, d, e, f) : 0;
}

int CKTNetworkMgr::SendRequest(uint32_t command, const uint8_t* request, uint32_t request_length,
                               INetworkCallback* callback, const uint32_t* parameters, uint32_t flags, void* context) {
  return object_ ? object_->SendRequest(command, request, request_length, callback, parameters, flags, context) : 0;
}

int CKTNetworkMgr::Operation5(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) {
  return object_ ? object_->Operation5(a, b, c, d, e) : 0;
}

int CKTNetworkMgr::RemoveCallback(INetworkCallback* callback) {
  return object_ ? object_->RemoveCallback(callback) : 0;
}

void CKTNetworkMgr::Operation7() {
  if (object_) object_->Operation7();
}

void CKTNetworkMgr::SetAccountNumber(uint32_t account) {
  if (object_) object_->SetAccountNumber(account);
}

BOOL WideToAnsi(const std::wstring& text, std::string* out) {
  // Length -1 counts the terminating null, so an empty text measures 1 and converts to "".
  const int measured = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (measured <= 0) return FALSE;
  std::vector<char> block(static_cast<size_t>(measured), '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, block.data(), measured, nullptr, nullptr);
  // Copies up to the first null. out is replaced even when the result is FALSE, but is left
  // untouched when measuring failed.
  out->assign(block.data());
  return written == measured ? TRUE : FALSE;
}

std::string WideToAnsi(const std::wstring& text) {
  std::string out;
  WideToAnsi(text, &out);
  return out;
}

}  // namespace Network
