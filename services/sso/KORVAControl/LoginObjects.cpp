/*
 * Implements the in-memory COM objects the control hands out: byte buffers, bags of typed values
 * keyed by text, and lists of bags or texts. A bag keeps its values in a map from key to
 * LoginValue, and the value's kind decides which getter may read it, so every typed getter fails
 * with E_INVALIDARG both on a missing key and on a value of another kind. Bags and lists also
 * answer a private interface ID, which From uses to reach the implementing object so the control
 * can call the plain C++ accessors without BSTRs. Buffer bytes are wiped with SecureZeroMemory
 * whenever they are replaced or destroyed.
 */
#include "services/sso/KORVAControl/LoginObjects.h"

#include <cstring>

namespace korva {
namespace {

// Answered only by this module's objects, so the control can reach the object behind an
// interface it handed out.
// {26DA3A5A-BE95-4766-B864-02BF0665D411}
const IID IID_KorvaBagImpl = {0x26DA3A5A, 0xBE95, 0x4766, {0xB8, 0x64, 0x02, 0xBF, 0x06, 0x65, 0xD4, 0x11}};
// {DD306F98-544B-4AED-8B9A-41E34104A50A}
const IID IID_KorvaListImpl = {0xDD306F98, 0x544B, 0x4AED, {0x8B, 0x9A, 0x41, 0xE3, 0x41, 0x04, 0xA5, 0x0A}};

// Builds the key from the BSTR's stored length, so a key with embedded nulls keeps them; a null
// BSTR gives an empty key, though the public methods reject null keys before calling this.
std::wstring KeyText(BSTR key) { return key ? std::wstring(key, SysStringLen(key)) : std::wstring(); }

}  // namespace

// ---- buffer ----------------------------------------------------------------------------------

const utils::ComInterfaceEntry* CLoginBuffer::InterfaceTable() {
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginBuffer, &utils::ComCast<CLoginBuffer, ILoginBuffer>},
      {&IID_IDispatch, &utils::ComCastVia<CLoginBuffer, ILoginBuffer, IDispatch>},
      {nullptr, nullptr},
  };
  return kTable;
}

// Returns a null pointer if creation fails; with null data or zero length it returns an empty
// buffer, so Make() and Make(p, 0) give the same result.
utils::TComPtr<ILoginBuffer> CLoginBuffer::Make(const uint8_t* data, size_t length) {
  utils::TComPtr<ILoginBuffer> buffer;
  if (SUCCEEDED(utils::TComObject<CLoginBuffer>::CreateInstance(KTSSO::IID_ILoginBuffer,
                                                                 reinterpret_cast<void**>(buffer.Receive()))) &&
      data && length > 0) {
    buffer->SetData(data, static_cast<DWORD>(length));
  }
  return buffer;
}

// Wipes the bytes before the vector frees them, so a credential held here does not stay in freed
// memory.
CLoginBuffer::~CLoginBuffer() { SecureZeroMemory(bytes_.data(), bytes_.size()); }

HRESULT CLoginBuffer::GetData(BYTE** data) {
  if (!data) return E_POINTER;
  *data = bytes_.empty() ? nullptr : bytes_.data();
  return S_OK;
}

HRESULT CLoginBuffer::GetSize(DWORD* size) {
  if (!size) return E_POINTER;
  *size = static_cast<DWORD>(bytes_.size());
  return S_OK;
}

HRESULT CLoginBuffer::SetData(const BYTE* data, DWORD length) {
  if (!data && length > 0) return E_POINTER;
  // Wipes the old contents before they are replaced; a null pointer with length 0 simply empties
  // the buffer.
  SecureZeroMemory(bytes_.data(), bytes_.size());
  bytes_.assign(data, data + length);
  return S_OK;
}

// ---- bag -------------------------------------------------------------------------------------

const utils::ComInterfaceEntry* CLoginDataBag::InterfaceTable() {
  // The private ID maps to the same ILoginDataBag pointer, which is what lets From cast the result
  // back to CLoginDataBag.
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginDataBag, &utils::ComCast<CLoginDataBag, ILoginDataBag>},
      {&IID_IDispatch, &utils::ComCastVia<CLoginDataBag, ILoginDataBag, IDispatch>},
      {&IID_KorvaBagImpl, &utils::ComCast<CLoginDataBag, ILoginDataBag>},
      {nullptr, nullptr},
  };
  return kTable;
}

utils::TComPtr<ILoginDataBag> CLoginDataBag::Make() {
  utils::TComPtr<ILoginDataBag> bag;
  utils::TComObject<CLoginDataBag>::CreateInstance(KTSSO::IID_ILoginDataBag, reinterpret_cast<void**>(bag.Receive()));
  return bag;
}

// Asks for the private ID rather than casting directly, because a bag built outside this module
// does not answer it and gets null. The temporary reference is released on return, so the raw
// pointer stays valid only while the caller holds its own reference to bag.
CLoginDataBag* CLoginDataBag::From(ILoginDataBag* bag) {
  if (!bag) return nullptr;
  utils::TComPtr<ILoginDataBag> ours;
  if (FAILED(bag->QueryInterface(IID_KorvaBagImpl, reinterpret_cast<void**>(ours.Receive()))) || !ours) return nullptr;
  return static_cast<CLoginDataBag*>(ours.get());
}

const LoginValue* CLoginDataBag::Find(const std::wstring& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// Succeeds only when the stored kind matches exactly: a value put with PutByte is not read by a
// kDWord request. On failure *value is left untouched.
bool CLoginDataBag::ReadNumber(const std::wstring& key, LoginValue::Kind kind, uint32_t* value) const {
  const LoginValue* v = Find(key);
  if (!v || v->kind != kind) return false;
  *value = v->number;
  return true;
}

bool CLoginDataBag::ReadString(const std::wstring& key, std::wstring* value) const {
  const LoginValue* v = Find(key);
  if (!v || v->kind != LoginValue::Kind::kString) return false;
  *value = v->text;
  return true;
}

bool CLoginDataBag::ReadBytes(const std::wstring& key, std::vector<uint8_t>* value) const {
  const LoginValue* v = Find(key);
  if (!v || v->kind != LoginValue::Kind::kBuffer || !v->buffer) return false;
  DWORD size = 0;
  BYTE* data = nullptr;
  v->buffer->GetSize(&size);
  v->buffer->GetData(&data);
  // An empty buffer reports no data pointer, so the size is forced to 0 and the result is an empty
  // vector; a value with no buffer at all fails instead.
  value->assign(data, data + (data ? size : 0));
  return true;
}

void CLoginDataBag::PutNumber(const std::wstring& key, LoginValue::Kind kind, uint32_t value) {
  LoginValue v;
  v.kind = kind;
  v.number = value;
  Put(key, std::move(v));
}

void CLoginDataBag::PutText(const std::wstring& key, const std::wstring& value) {
  LoginValue v;
  v.kind = LoginValue::Kind::kString;
  v.text = value;
  Put(key, std::move(v));
}

void CLoginDataBag::PutBytes(const std::wstring& key, const std::vector<uint8_t>& value) {
  LoginValue v;
  v.kind = LoginValue::Kind::kBuffer;
  v.buffer = CLoginBuffer::Make(value.data(), value.size());
  Put(key, std::move(v));
}

void CLoginDataBag::PutBagValue(const std::wstring& key, ILoginDataBag* value) {
  LoginValue v;
  v.kind = LoginValue::Kind::kBag;
  v.bag = utils::TComPtr<ILoginDataBag>(value);
  Put(key, std::move(v));
}

void CLoginDataBag::PutListValue(const std::wstring& key, ILoginAccountList* value) {
  LoginValue v;
  v.kind = LoginValue::Kind::kList;
  v.list = utils::TComPtr<ILoginAccountList>(value);
  Put(key, std::move(v));
}

// Checks the key before the out pointer, so a call with both null returns E_INVALIDARG. Example:
// after PutByte(L"x", 7), GetDWord(L"x", &d) returns E_INVALIDARG and leaves d unchanged, because
// the kinds differ.
HRESULT CLoginDataBag::GetNumberChecked(BSTR key, LoginValue::Kind kind, uint32_t* value) const {
  if (!key) return E_INVALIDARG;
  if (!value) return E_POINTER;
  return ReadNumber(KeyText(key), kind, value) ? S_OK : E_INVALIDARG;
}

HRESULT CLoginDataBag::PutNumberChecked(BSTR key, LoginValue::Kind kind, uint32_t value) {
  if (!key) return E_INVALIDARG;
  PutNumber(KeyText(key), kind, value);
  return S_OK;
}

HRESULT CLoginDataBag::GetBool(BSTR key, DWORD* value) {
  uint32_t v = 0;
  const HRESULT hr = GetNumberChecked(key, LoginValue::Kind::kBool, &v);
  if (hr == S_OK) *value = v;
  return hr;
}

HRESULT CLoginDataBag::GetByte(BSTR key, BYTE* value) {
  uint32_t v = 0;
  const HRESULT hr = GetNumberChecked(key, LoginValue::Kind::kByte, &v);
  if (hr == S_OK) *value = static_cast<BYTE>(v);
  return hr;
}

HRESULT CLoginDataBag::GetDWord(BSTR key, DWORD* value) {
  uint32_t v = 0;
  const HRESULT hr = GetNumberChecked(key, LoginValue::Kind::kDWord, &v);
  if (hr == S_OK) *value = v;
  return hr;
}

// The number is kept as raw bits, so a stored 0xFFFFFFFF reads back here as -1.
HRESULT CLoginDataBag::GetInt(BSTR key, LONG* value) {
  uint32_t v = 0;
  const HRESULT hr = GetNumberChecked(key, LoginValue::Kind::kInt, &v);
  if (hr == S_OK) *value = static_cast<LONG>(v);
  return hr;
}

// Clears *value first so a failing call never leaves a stale string; the copy keeps the text's
// full length, including embedded nulls, and the caller frees it with SysFreeString.
HRESULT CLoginDataBag::GetString(BSTR key, BSTR* value) {
  if (!key) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  std::wstring text;
  if (!ReadString(KeyText(key), &text)) return E_INVALIDARG;
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

// Hands out the stored buffer itself with one added reference, not a copy, so changes made through
// it are seen by every holder of the bag.
HRESULT CLoginDataBag::GetBuffer(BSTR key, ILoginBuffer** value) {
  if (!key) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  const LoginValue* v = Find(KeyText(key));
  if (!v || v->kind != LoginValue::Kind::kBuffer || !v->buffer) return E_INVALIDARG;
  *value = v->buffer.get();
  (*value)->AddRef();
  return S_OK;
}

HRESULT CLoginDataBag::GetBag(BSTR key, ILoginDataBag** value) {
  if (!key) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  const LoginValue* v = Find(KeyText(key));
  if (!v || v->kind != LoginValue::Kind::kBag || !v->bag) return E_INVALIDARG;
  *value = v->bag.get();
  (*value)->AddRef();
  return S_OK;
}

HRESULT CLoginDataBag::GetList(BSTR key, ILoginAccountList** value) {
  if (!key) return E_INVALIDARG;
  if (!value) return E_POINTER;
  *value = nullptr;
  const LoginValue* v = Find(KeyText(key));
  if (!v || v->kind != LoginValue::Kind::kList || !v->list) return E_INVALIDARG;
  *value = v->list.get();
  (*value)->AddRef();
  return S_OK;
}

// Stores every nonzero value as 1, so PutBool(k, 5) followed by GetBool(k, &b) yields b == 1.
HRESULT CLoginDataBag::PutBool(BSTR key, DWORD value) {
  return PutNumberChecked(key, LoginValue::Kind::kBool, value ? 1 : 0);
}

HRESULT CLoginDataBag::PutByte(BSTR key, BYTE value) { return PutNumberChecked(key, LoginValue::Kind::kByte, value); }

HRESULT CLoginDataBag::PutWord(BSTR key, WORD value) { return PutNumberChecked(key, LoginValue::Kind::kWord, value); }

HRESULT CLoginDataBag::PutDWord(BSTR key, DWORD value) {
  return PutNumberChecked(key, LoginValue::Kind::kDWord, value);
}

// A null value is stored as the empty string rather than rejected; an existing value under the key
// is replaced whatever its kind.
HRESULT CLoginDataBag::PutString(BSTR key, LPCWSTR value) {
  if (!key) return E_INVALIDARG;
  PutText(KeyText(key), value ? value : L"");
  return S_OK;
}

// Unlike PutBag, this accepts a null buffer and stores a kBuffer value with no buffer, which
// GetBuffer and ReadBytes then report as absent.
HRESULT CLoginDataBag::PutBuffer(BSTR key, ILoginBuffer* value) {
  if (!key) return E_INVALIDARG;
  LoginValue v;
  v.kind = LoginValue::Kind::kBuffer;
  v.buffer = utils::TComPtr<ILoginBuffer>(value);
  Put(KeyText(key), std::move(v));
  return S_OK;
}

// Rejects a null bag, so a kBag value put through this method always holds a bag.
HRESULT CLoginDataBag::PutBag(BSTR key, ILoginDataBag* value) {
  if (!key || !value) return E_INVALIDARG;
  PutBagValue(KeyText(key), value);
  return S_OK;
}

// ---- list ------------------------------------------------------------------------------------

const utils::ComInterfaceEntry* CLoginAccountList::InterfaceTable() {
  // Same pattern as the bag table: the private ID lets CLoginAccountList::From find this object
  // behind an interface.
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginAccountList, &utils::ComCast<CLoginAccountList, ILoginAccountList>},
      {&IID_IDispatch, &utils::ComCastVia<CLoginAccountList, ILoginAccountList, IDispatch>},
      {&IID_KorvaListImpl, &utils::ComCast<CLoginAccountList, ILoginAccountList>},
      {nullptr, nullptr},
  };
  return kTable;
}

utils::TComPtr<ILoginAccountList> CLoginAccountList::Make() {
  utils::TComPtr<ILoginAccountList> list;
  utils::TComObject<CLoginAccountList>::CreateInstance(KTSSO::IID_ILoginAccountList,
                                                       reinterpret_cast<void**>(list.Receive()));
  return list;
}

CLoginAccountList* CLoginAccountList::From(ILoginAccountList* list) {
  if (!list) return nullptr;
  utils::TComPtr<ILoginAccountList> ours;
  if (FAILED(list->QueryInterface(IID_KorvaListImpl, reinterpret_cast<void**>(ours.Receive()))) || !ours) {
    return nullptr;
  }
  return static_cast<CLoginAccountList*>(ours.get());
}

// Each item is either text or a bag; asking for text from a bag item fails with E_INVALIDARG, as
// does an index past the end.
HRESULT CLoginAccountList::GetStringAt(DWORD index, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (index >= items_.size() || items_[index].bag) return E_INVALIDARG;
  const std::wstring& text = items_[index].text;
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CLoginAccountList::GetCount(DWORD* count) {
  if (!count) return E_POINTER;
  *count = static_cast<DWORD>(items_.size());
  return S_OK;
}

// An index equal to the count appends: with three items, InsertAt(3, b) adds a fourth, while
// InsertAt(4, b) fails. Only bags can be inserted here; text items come from AppendText.
HRESULT CLoginAccountList::InsertAt(DWORD index, ILoginDataBag* item) {
  if (!item || index > items_.size()) return E_INVALIDARG;
  Item entry;
  entry.bag = utils::TComPtr<ILoginDataBag>(item);
  items_.insert(items_.begin() + index, std::move(entry));
  return S_OK;
}

HRESULT CLoginAccountList::RemoveAt(DWORD index) {
  if (index >= items_.size()) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}

// Mirror of GetStringAt: a text item fails with E_INVALIDARG, and the returned bag is the stored
// object with one added reference.
HRESULT CLoginAccountList::GetItem(DWORD index, ILoginDataBag** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (index >= items_.size() || !items_[index].bag) return E_INVALIDARG;
  *item = items_[index].bag.get();
  (*item)->AddRef();
  return S_OK;
}

void CLoginAccountList::AppendText(const std::wstring& text) {
  Item entry;
  entry.text = text;
  items_.push_back(std::move(entry));
}

void CLoginAccountList::AppendBag(ILoginDataBag* bag) {
  Item entry;
  entry.bag = utils::TComPtr<ILoginDataBag>(bag);
  items_.push_back(std::move(entry));
}

// Returns a borrowed pointer with no added reference, valid while the list keeps the item.
ILoginDataBag* CLoginAccountList::BagAt(size_t index) const {
  return index < items_.size() ? items_[index].bag.get() : nullptr;
}

}  // namespace korva
