#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Util/ComPtr.h"
#include "services/sso/LoginControlInterfaces.h"

// The link's typed access to the login control's bags, lists and buffers: keys are given as
// wide literals and become BSTRs for the length of one call (E_OUTOFMEMORY when one cannot be
// made), texts come back as std::wstring and interfaces as held pointers. GUI thread, like the
// control.
namespace KTSSO {

using LoginBufferPtr = utils::TComPtr<ILoginBuffer>;
using LoginListPtr = utils::TComPtr<ILoginAccountList>;

class CLoginBag {
 public:
  CLoginBag() = default;
  // Takes a new reference of `bag` (may be null).
  explicit CLoginBag(ILoginDataBag* bag) : bag_(bag) {}

  // A new, empty bag made by the control.
  static HRESULT Create(ILoginControl* control, CLoginBag* out);

  ILoginDataBag* get() const { return bag_.get(); }
  explicit operator bool() const { return static_cast<bool>(bag_); }
  ILoginDataBag** Receive() { return bag_.Receive(); }

  HRESULT GetBool(const wchar_t* key, DWORD* value) const;
  HRESULT GetByte(const wchar_t* key, BYTE* value) const;
  HRESULT GetDWord(const wchar_t* key, DWORD* value) const;
  HRESULT GetInt(const wchar_t* key, LONG* value) const;
  HRESULT GetString(const wchar_t* key, std::wstring* value) const;
  HRESULT GetBuffer(const wchar_t* key, LoginBufferPtr* value) const;
  HRESULT GetBag(const wchar_t* key, CLoginBag* value) const;
  HRESULT GetList(const wchar_t* key, LoginListPtr* value) const;

  HRESULT PutBool(const wchar_t* key, DWORD value) const;
  HRESULT PutByte(const wchar_t* key, BYTE value) const;
  HRESULT PutWord(const wchar_t* key, WORD value) const;
  HRESULT PutDWord(const wchar_t* key, DWORD value) const;
  HRESULT PutString(const wchar_t* key, const wchar_t* value) const;
  HRESULT PutBuffer(const wchar_t* key, ILoginBuffer* value) const;
  HRESULT PutBag(const wchar_t* key, ILoginDataBag* value) const;

 private:
  utils::TComPtr<ILoginDataBag> bag_;
};

// The bytes of a buffer (empty for a null or empty buffer). False when the buffer fails.
bool ReadLoginBuffer(ILoginBuffer* buffer, std::vector<uint8_t>* bytes);
// The size of a buffer; 0 for a null buffer or a failure.
DWORD LoginBufferSize(ILoginBuffer* buffer);

// List access.
DWORD LoginListCount(ILoginAccountList* list);
HRESULT LoginListItem(ILoginAccountList* list, DWORD index, CLoginBag* item);
HRESULT LoginListString(ILoginAccountList* list, DWORD index, std::wstring* text);

// A BSTR made from a text and freed on scope exit; null when it could not be allocated.
class CScopedBstr {
 public:
  explicit CScopedBstr(const wchar_t* text) : bstr_(SysAllocString(text ? text : L"")) {}
  ~CScopedBstr() { SysFreeString(bstr_); }
  CScopedBstr(const CScopedBstr&) = delete;
  CScopedBstr& operator=(const CScopedBstr&) = delete;
  BSTR get() const { return bstr_; }
  explicit operator bool() const { return bstr_ != nullptr; }

 private:
  BSTR bstr_;
};

// Takes a BSTR the control handed out: copies its text and frees it.
std::wstring TakeBstr(BSTR text);

}  // namespace KTSSO
