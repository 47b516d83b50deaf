#pragma once

#include <windows.h>

#include <string>

// Property records that describe a hosted plug-in and its application. Plain objects with
// their operations in a fixed vtable order (plug-ins call them through it); GUI thread. Every
// operation returns S_OK, except E_POINTER for a null out pointer. Text getters copy into the
// caller's buffer of `length` characters, cut there and always terminated.

class CPluginInfo final {
 public:
  CPluginInfo();

  virtual HRESULT STDMETHODCALLTYPE GetId(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetId(DWORD id);
  // Text 1 is the plug-in's name (the unload notice carries it).
  virtual HRESULT STDMETHODCALLTYPE GetName(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetName(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText2(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText2(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetValue1(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue1(DWORD value);
  virtual HRESULT STDMETHODCALLTYPE GetValue2(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue2(DWORD value);
  virtual HRESULT STDMETHODCALLTYPE GetValue3(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue3(DWORD value);
  virtual HRESULT STDMETHODCALLTYPE GetValue4(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue4(DWORD value);
  // Identifier 1 is the plug-in's identifier (the unload notice carries it).
  virtual HRESULT STDMETHODCALLTYPE GetIdentifier(GUID* out);
  virtual HRESULT STDMETHODCALLTYPE SetIdentifier(const GUID* value);
  virtual HRESULT STDMETHODCALLTYPE GetText3(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText3(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText4(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText4(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetIdentifier2(GUID* out);
  virtual HRESULT STDMETHODCALLTYPE SetIdentifier2(const GUID* value);
  virtual HRESULT STDMETHODCALLTYPE GetValue5(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue5(DWORD value);
  virtual HRESULT STDMETHODCALLTYPE GetValue6(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetValue6(DWORD value);
  // Id 0, texts 1-4 empty, value 1 = 1, values 2-4 = 0, identifier 1 zero; identifier 2 and
  // values 5-6 stay.
  virtual HRESULT STDMETHODCALLTYPE Reset();

  const std::wstring& name() const { return texts_[0]; }
  const GUID& identifier() const { return identifier_; }

 private:
  DWORD id_ = 0;
  std::wstring texts_[4];
  DWORD values_[6] = {};
  GUID identifier_ = {};
  GUID identifier2_ = {};
};

class CPluginAppInfo final {
 public:
  CPluginAppInfo() = default;

  virtual HRESULT STDMETHODCALLTYPE GetText1(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText1(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetIdentifier(GUID* out);
  virtual HRESULT STDMETHODCALLTYPE SetIdentifier(const GUID* value);
  virtual HRESULT STDMETHODCALLTYPE GetText2(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText2(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText3(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText3(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText4(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText4(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText5(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText5(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText6(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText6(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetText7(wchar_t* buffer, DWORD length);
  virtual HRESULT STDMETHODCALLTYPE SetText7(const wchar_t* text);
  virtual HRESULT STDMETHODCALLTYPE GetId(DWORD* out);
  virtual HRESULT STDMETHODCALLTYPE SetId(DWORD id);
  virtual HRESULT STDMETHODCALLTYPE Reserved();  // does nothing

 private:
  DWORD id_ = 0;
  std::wstring texts_[7];
  GUID identifier_ = {};
};
