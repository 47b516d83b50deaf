#include "services/config/KTCommonConfig.h"

namespace KTConfigFile {

namespace {
CKTCommonConfig* g_shared = nullptr;
}  // namespace

CKTCommonConfig* SharedCommonConfig() { return g_shared; }
void SetSharedCommonConfig(CKTCommonConfig* config) { g_shared = config; }

CKTCommonConfig::CKTCommonConfig() {
  IKTConfigFile* file = nullptr;
  if (FAILED(CKTConfigFile::CreateInstance(&file))) return;
  // An object that could not be initialised would only answer E_FAIL: keep none instead.
  if (FAILED(file->Init(nullptr))) {
    file->Release();
    return;
  }
  file_ = file;
}

CKTCommonConfig::~CKTCommonConfig() {
  if (file_ == nullptr) return;
  file_->Uninit();
  file_->Release();
}

BOOL CKTCommonConfig::Get(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  if (file_ == nullptr) return FALSE;
  // The store always wants a count; the caller's is optional.
  DWORD count = 0;
  const HRESULT hr = file_->GetCommonCfgContext(name, buffer, buffer_size, &count);
  if (bytes_read != nullptr) *bytes_read = count;
  const bool size_query = buffer == nullptr || buffer_size == 0;
  if (size_query && bytes_read != nullptr) return hr == TYPE_E_BUFFERTOOSMALL;
  return SUCCEEDED(hr);
}

BOOL CKTCommonConfig::Set(const wchar_t* name, const void* data, DWORD size) {
  if (file_ == nullptr) return FALSE;
  DWORD written = 0;
  return SUCCEEDED(file_->SetCommonCfgContext(name, data, size, &written));
}

}  // namespace KTConfigFile
