/*
 * Wraps the login control's bag, list and buffer interfaces for the link. Each CLoginBag accessor
 * checks that a bag is held, turns the key into a BSTR for that one call through WithKey and
 * returns the control's HRESULT unchanged. Strings the control hands out are copied and freed by
 * TakeBstr, and the free helpers read buffers and lists into plain values.
 */
#include "services/sso/LoginBag.h"

namespace KTSSO {
namespace {

// Runs `call` with `key` as a BSTR.
template <class Call>
HRESULT WithKey(const wchar_t* key, Call call) {
  // The BSTR is freed when WithKey returns, so the control cannot keep it past the call.
  CScopedBstr bstr(key);
  if (!bstr) return E_OUTOFMEMORY;
  return call(bstr.get());
}

}  // namespace

std::wstring TakeBstr(BSTR text) {
  std::wstring copy;
  if (text) {
    // SysStringLen gives the length, so embedded null characters are kept and no terminator is
    // scanned for; a null BSTR gives an empty text.
    copy.assign(text, SysStringLen(text));
    SysFreeString(text);
  }
  return copy;
}

HRESULT CLoginBag::Create(ILoginControl* control, CLoginBag* out) {
  if (!control || !out) return E_POINTER;
  const HRESULT hr = control->CreateDataBag(out->bag_.Receive());
  // A success that hands back no bag is reported as E_FAIL, so a held bag can be trusted after
  // SUCCEEDED.
  if (SUCCEEDED(hr) && !out->bag_) return E_FAIL;
  return hr;
}

HRESULT CLoginBag::GetBool(const wchar_t* key, DWORD* value) const {
  // An empty wrapper answers E_POINTER before any BSTR is made; every accessor below does the
  // same.
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetBool(k, value); });
}

HRESULT CLoginBag::GetByte(const wchar_t* key, BYTE* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetByte(k, value); });
}

HRESULT CLoginBag::GetDWord(const wchar_t* key, DWORD* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetDWord(k, value); });
}

HRESULT CLoginBag::GetInt(const wchar_t* key, LONG* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetInt(k, value); });
}

HRESULT CLoginBag::GetString(const wchar_t* key, std::wstring* value) const {
  if (!bag_) return E_POINTER;
  BSTR text = nullptr;
  const HRESULT hr = WithKey(key, [&](BSTR k) { return bag_->GetString(k, &text); });
  // Taken whatever the result, so a string handed out with a failure is freed too; the caller's
  // text changes only on S_OK, not on S_FALSE or other success codes.
  const std::wstring copy = TakeBstr(text);
  if (hr == S_OK) *value = copy;
  return hr;
}

HRESULT CLoginBag::GetBuffer(const wchar_t* key, LoginBufferPtr* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetBuffer(k, value->Receive()); });
}

HRESULT CLoginBag::GetBag(const wchar_t* key, CLoginBag* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetBag(k, value->Receive()); });
}

HRESULT CLoginBag::GetList(const wchar_t* key, LoginListPtr* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->GetList(k, value->Receive()); });
}

HRESULT CLoginBag::PutBool(const wchar_t* key, DWORD value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutBool(k, value); });
}

HRESULT CLoginBag::PutByte(const wchar_t* key, BYTE value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutByte(k, value); });
}

HRESULT CLoginBag::PutWord(const wchar_t* key, WORD value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutWord(k, value); });
}

HRESULT CLoginBag::PutDWord(const wchar_t* key, DWORD value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutDWord(k, value); });
}

HRESULT CLoginBag::PutString(const wchar_t* key, const wchar_t* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutString(k, value ? value : L""); });
}

HRESULT CLoginBag::PutBuffer(const wchar_t* key, ILoginBuffer* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutBuffer(k, value); });
}

HRESULT CLoginBag::PutBag(const wchar_t* key, ILoginDataBag* value) const {
  if (!bag_) return E_POINTER;
  return WithKey(key, [&](BSTR k) { return bag_->PutBag(k, value); });
}

bool ReadLoginBuffer(ILoginBuffer* buffer, std::vector<uint8_t>* bytes) {
  // Cleared first, so every outcome, failure included, leaves no old bytes behind.
  bytes->clear();
  if (!buffer) return true;
  DWORD size = 0;
  BYTE* data = nullptr;
  if (FAILED(buffer->GetSize(&size))) return false;
  // An empty buffer is never asked for its data.
  if (size == 0) return true;
  if (FAILED(buffer->GetData(&data)) || !data) return false;
  bytes->assign(data, data + size);
  return true;
}

DWORD LoginBufferSize(ILoginBuffer* buffer) {
  DWORD size = 0;
  // A failure reads as 0, the same as an empty buffer; ReadLoginBuffer is the call that tells the
  // two apart.
  if (!buffer || FAILED(buffer->GetSize(&size))) return 0;
  return size;
}

DWORD LoginListCount(ILoginAccountList* list) {
  DWORD count = 0;
  if (!list || FAILED(list->GetCount(&count))) return 0;
  return count;
}

HRESULT LoginListItem(ILoginAccountList* list, DWORD index, CLoginBag* item) {
  if (!list) return E_POINTER;
  return list->GetItem(index, item->Receive());
}

HRESULT LoginListString(ILoginAccountList* list, DWORD index, std::wstring* text) {
  if (!list) return E_POINTER;
  BSTR value = nullptr;
  // As in GetString, the BSTR is freed whatever the result and the text is set only on S_OK.
  const HRESULT hr = list->GetStringAt(index, &value);
  const std::wstring copy = TakeBstr(value);
  if (hr == S_OK) *text = copy;
  return hr;
}

}  // namespace KTSSO
