#include "Util/SecurityAttributes.h"

#include <sddl.h>

#include <vector>

#include "Util/ScopedWinHandle.h"

namespace {

std::wstring CurrentUserSidText() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return std::wstring();
  ScopedKernelHandle token(raw_token);
  DWORD needed = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return std::wstring();
  std::vector<uint8_t> buffer(needed);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) return std::wstring();
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::wstring();
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

}  // namespace

std::wstring SharedObjectSecurityDescriptorText(bool allow_low_integrity_peer) {
  const std::wstring user = CurrentUserSidText();
  if (user.empty()) return std::wstring();
  std::wstring text = L"D:P(A;;GA;;;" + user + L")(A;;GA;;;SY)(A;;GA;;;BA)";
  if (allow_low_integrity_peer) text += L"S:(ML;;NW;;;LW)";
  return text;
}

CSharedObjectSecurity::CSharedObjectSecurity(bool allow_low_integrity_peer) {
  const std::wstring text = SharedObjectSecurityDescriptorText(allow_low_integrity_peer);
  if (text.empty()) return;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

CSharedObjectSecurity::~CSharedObjectSecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

SECURITY_ATTRIBUTES* GetSharedObjectSecurityAttributes() {
  static CSharedObjectSecurity* const security = new CSharedObjectSecurity(false);  // kept until exit
  return security->get();
}

SECURITY_ATTRIBUTES* GetLowIntegritySharedObjectSecurityAttributes() {
  static CSharedObjectSecurity* const security = new CSharedObjectSecurity(true);  // kept until exit
  return security->get();
}
