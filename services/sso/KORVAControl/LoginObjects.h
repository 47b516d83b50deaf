#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Util/ComObject.h"
#include "Util/ComPtr.h"
#include "services/sso/LoginControlInterfaces.h"

// The data objects of our login control: byte buffers, typed bags and lists. They are plain
// in-memory COM objects (the module lock counts them); the control hands them out and the link
// fills and reads them. One thread uses an object at a time (the control's thread).
namespace korva {

using KTSSO::ILoginAccountList;
using KTSSO::ILoginBuffer;
using KTSSO::ILoginDataBag;

class CLoginBuffer : public utils::CComRootBase, public utils::TComDispatchStub<ILoginBuffer> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();
  static utils::TComPtr<ILoginBuffer> Make(const uint8_t* data = nullptr, size_t length = 0);

  HRESULT STDMETHODCALLTYPE GetData(BYTE** data) override;
  HRESULT STDMETHODCALLTYPE GetSize(DWORD* size) override;
  HRESULT STDMETHODCALLTYPE SetData(const BYTE* data, DWORD length) override;

 protected:
  ~CLoginBuffer();

 private:
  std::vector<uint8_t> bytes_;
};

// One typed value of a bag.
struct LoginValue {
  enum class Kind { kBool, kByte, kWord, kDWord, kInt, kString, kBuffer, kBag, kList };
  Kind kind = Kind::kDWord;
  uint32_t number = 0;  // kBool, kByte, kWord, kDWord, kInt (as its bits)
  std::wstring text;
  utils::TComPtr<ILoginBuffer> buffer;  // may be null: "no buffer"
  utils::TComPtr<ILoginDataBag> bag;
  utils::TComPtr<ILoginAccountList> list;
};

class CLoginDataBag : public utils::CComRootBase, public utils::TComDispatchStub<ILoginDataBag> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();
  static utils::TComPtr<ILoginDataBag> Make();
  // The bag object behind an interface this module handed out; null for anyone else's.
  static CLoginDataBag* From(ILoginDataBag* bag);

  HRESULT STDMETHODCALLTYPE GetBool(BSTR key, DWORD* value) override;
  HRESULT STDMETHODCALLTYPE GetByte(BSTR key, BYTE* value) override;
  HRESULT STDMETHODCALLTYPE GetDWord(BSTR key, DWORD* value) override;
  HRESULT STDMETHODCALLTYPE GetInt(BSTR key, LONG* value) override;
  HRESULT STDMETHODCALLTYPE GetString(BSTR key, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(BSTR key, ILoginBuffer** value) override;
  HRESULT STDMETHODCALLTYPE PutBool(BSTR key, DWORD value) override;
  HRESULT STDMETHODCALLTYPE PutByte(BSTR key, BYTE value) override;
  HRESULT STDMETHODCALLTYPE PutWord(BSTR key, WORD value) override;
  HRESULT STDMETHODCALLTYPE PutDWord(BSTR key, DWORD value) override;
  HRESULT STDMETHODCALLTYPE PutString(BSTR key, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE PutBuffer(BSTR key, ILoginBuffer* value) override;
  HRESULT STDMETHODCALLTYPE PutBag(BSTR key, ILoginDataBag* value) override;
  HRESULT STDMETHODCALLTYPE GetBag(BSTR key, ILoginDataBag** value) override;
  HRESULT STDMETHODCALLTYPE GetList(BSTR key, ILoginAccountList** value) override;

  // The control's own access, without BSTRs.
  const std::map<std::wstring, LoginValue>& values() const { return values_; }
  const LoginValue* Find(const std::wstring& key) const;
  void Put(const std::wstring& key, LoginValue value) { values_[key] = std::move(value); }
  bool ReadNumber(const std::wstring& key, LoginValue::Kind kind, uint32_t* value) const;
  bool ReadString(const std::wstring& key, std::wstring* value) const;
  bool ReadBytes(const std::wstring& key, std::vector<uint8_t>* value) const;
  void PutNumber(const std::wstring& key, LoginValue::Kind kind, uint32_t value);
  void PutText(const std::wstring& key, const std::wstring& value);
  void PutBytes(const std::wstring& key, const std::vector<uint8_t>& value);
  void PutBagValue(const std::wstring& key, ILoginDataBag* value);
  void PutListValue(const std::wstring& key, ILoginAccountList* value);

 protected:
  ~CLoginDataBag() = default;

 private:
  HRESULT PutNumberChecked(BSTR key, LoginValue::Kind kind, uint32_t value);
  HRESULT GetNumberChecked(BSTR key, LoginValue::Kind kind, uint32_t* value) const;

  std::map<std::wstring, LoginValue> values_;
};

// A list of bags or texts.
class CLoginAccountList : public utils::CComRootBase, public utils::TComDispatchStub<ILoginAccountList> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();
  static utils::TComPtr<ILoginAccountList> Make();
  static CLoginAccountList* From(ILoginAccountList* list);

  HRESULT STDMETHODCALLTYPE GetStringAt(DWORD index, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override;
  HRESULT STDMETHODCALLTYPE InsertAt(DWORD index, ILoginDataBag* item) override;
  HRESULT STDMETHODCALLTYPE RemoveAt(DWORD index) override;
  HRESULT STDMETHODCALLTYPE GetItem(DWORD index, ILoginDataBag** item) override;

  void AppendText(const std::wstring& text);
  void AppendBag(ILoginDataBag* bag);
  size_t size() const { return items_.size(); }
  // The bag at `index`, or null (a text item, or out of range).
  ILoginDataBag* BagAt(size_t index) const;

 protected:
  ~CLoginAccountList() = default;

 private:
  struct Item {
    std::wstring text;
    utils::TComPtr<ILoginDataBag> bag;  // null for a text item
  };
  std::vector<Item> items_;
};

}  // namespace korva
