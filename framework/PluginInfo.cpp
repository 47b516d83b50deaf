#include "framework/PluginInfo.h"

#include "Util/StringFormat.h"

namespace {

HRESULT CopyText(const std::wstring& text, wchar_t* buffer, DWORD length) {
  if (!buffer && length > 0) return E_POINTER;
  // Lengths past INT_MAX cannot be real buffers; the copy stays within what the text needs.
  const int n = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  utils::CopyWideTruncated(buffer, text.c_str(), n);
  return S_OK;
}

HRESULT StoreText(std::wstring* field, const wchar_t* text) {
  field->assign(text ? text : L"");
  return S_OK;
}

HRESULT GetValue(DWORD value, DWORD* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT GetGuid(const GUID& value, GUID* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT SetGuid(GUID* field, const GUID* value) {
  if (!value) return E_POINTER;
  *field = *value;
  return S_OK;
}

}  // namespace

CPluginInfo::CPluginInfo() { Reset(); }

HRESULT CPluginInfo::GetId(DWORD* out) { return GetValue(id_, out); }
HRESULT CPluginInfo::SetId(DWORD id) {
  id_ = id;
  return S_OK;
}
HRESULT CPluginInfo::GetName(wchar_t* buffer, DWORD length) { return CopyText(texts_[0], buffer, length); }
HRESULT CPluginInfo::SetName(const wchar_t* text) { return StoreText(&texts_[0], text); }
HRESULT CPluginInfo::GetText2(wchar_t* buffer, DWORD length) { return CopyText(texts_[1], buffer, length); }
HRESULT CPluginInfo::SetText2(const wchar_t* text) { return StoreText(&texts_[1], text); }
HRESULT CPluginInfo::GetValue1(DWORD* out) { return GetValue(values_[0], out); }
HRESULT CPluginInfo::SetValue1(DWORD value) {
  values_[0] = value;
  return S_OK;
}
HRESULT CPluginInfo::GetValue2(DWORD* out) { return GetValue(values_[1], out); }
HRESULT CPluginInfo::SetValue2(DWORD value) {
  values_[1] = value;
  return S_OK;
}
HRESULT CPluginInfo::GetValue3(DWORD* out) { return GetValue(values_[2], out); }
HRESULT CPluginInfo::SetValue3(DWORD value) {
  values_[2] = value;
  return S_OK;
}
HRESULT CPluginInfo::GetValue4(DWORD* out) { return GetValue(values_[3], out); }
HRESULT CPluginInfo::SetValue4(DWORD value) {
  values_[3] = value;
  return S_OK;
}
HRESULT CPluginInfo::GetIdentifier(GUID* out) { return GetGuid(identifier_, out); }
HRESULT CPluginInfo::SetIdentifier(const GUID* value) { return SetGuid(&identifier_, value); }
HRESULT CPluginInfo::GetText3(wchar_t* buffer, DWORD length) { return CopyText(texts_[2], buffer, length); }
HRESULT CPluginInfo::SetText3(const wchar_t* text) { return StoreText(&texts_[2], text); }
HRESULT CPluginInfo::GetText4(wchar_t* buffer, DWORD length) { return CopyText(texts_[3], buffer, length); }
HRESULT CPluginInfo::SetText4(const wchar_t* text) { return StoreText(&texts_[3], text); }
HRESULT CPluginInfo::GetIdentifier2(GUID* out) { return GetGuid(identifier2_, out); }
HRESULT CPluginInfo::SetIdentifier2(const GUID* value) { return SetGuid(&identifier2_, value); }
HRESULT CPluginInfo::GetValue5(DWORD* out) { return GetValue(values_[4], out); }
HRESULT CPluginInfo::SetValue5(DWORD value) {
  values_[4] = value;
  return S_OK;
}
HRESULT CPluginInfo::GetValue6(DWORD* out) { return GetValue(values_[5], out); }
HRESULT CPluginInfo::SetValue6(DWORD value) {
  values_[5] = value;
  return S_OK;
}

HRESULT CPluginInfo::Reset() {
  id_ = 0;
  for (std::wstring& text : texts_) text.clear();
  values_[0] = 1;
  values_[1] = values_[2] = values_[3] = 0;
  identifier_ = GUID();
  return S_OK;
}

HRESULT CPluginAppInfo::GetText1(wchar_t* buffer, DWORD length) { return CopyText(texts_[0], buffer, length); }
HRESULT CPluginAppInfo::SetText1(const wchar_t* text) { return StoreText(&texts_[0], text); }
HRESULT CPluginAppInfo::GetIdentifier(GUID* out) { return GetGuid(identifier_, out); }
HRESULT CPluginAppInfo::SetIdentifier(const GUID* value) { return SetGuid(&identifier_, value); }
HRESULT CPluginAppInfo::GetText2(wchar_t* buffer, DWORD length) { return CopyText(texts_[1], buffer, length); }
HRESULT CPluginAppInfo::SetText2(const wchar_t* text) { return StoreText(&texts_[1], text); }
HRESULT CPluginAppInfo::GetText3(wchar_t* buffer, DWORD length) { return CopyText(texts_[2], buffer, length); }
HRESULT CPluginAppInfo::SetText3(const wchar_t* text) { return StoreText(&texts_[2], text); }
HRESULT CPluginAppInfo::GetText4(wchar_t* buffer, DWORD length) { return CopyText(texts_[3], buffer, length); }
HRESULT CPluginAppInfo::SetText4(const wchar_t* text) { return StoreText(&texts_[3], text); }
HRESULT CPluginAppInfo::GetText5(wchar_t* buffer, DWORD length) { return CopyText(texts_[4], buffer, length); }
HRESULT CPluginAppInfo::SetText5(const wchar_t* text) { return StoreText(&texts_[4], text); }
HRESULT CPluginAppInfo::GetText6(wchar_t* buffer, DWORD length) { return CopyText(texts_[5], buffer, length); }
HRESULT CPluginAppInfo::SetText6(const wchar_t* text) { return StoreText(&texts_[5], text); }
HRESULT CPluginAppInfo::GetText7(wchar_t* buffer, DWORD length) { return CopyText(texts_[6], buffer, length); }
HRESULT CPluginAppInfo::SetText7(const wchar_t* text) { return StoreText(&texts_[6], text); }
HRESULT CPluginAppInfo::GetId(DWORD* out) { return GetValue(id_, out); }
HRESULT CPluginAppInfo::SetId(DWORD id) {
  id_ = id;
  return S_OK;
}
HRESULT CPluginAppInfo::Reserved() { return S_OK; }
