#pragma once

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

// The type library the plug-in's module carries (its TYPELIB resource 1, built from
// dll/LumoJump.idl), and the IDispatch and IProvideClassInfo parts that work from it, as the
// class library's dual interfaces do. Without the library (a module that lacks it) they
// answer as before it existed: no type information, E_NOTIMPL.
//
// Threads: the host's (the objects live in its apartment); the library is loaded once per
// process, on first use, under a lock, and kept.

// {5CA3C9D0-71A3-43CC-B365-ADF56BA8A48D}, version 1.0.
extern "C" const GUID LIBID_ZOZeduVuroVizaLib;
inline constexpr WORD kPluginTypeLibMajor = 1;
inline constexpr WORD kPluginTypeLibMinor = 0;

// The description of `guid` (an interface or the class) in the module's type library, with a
// reference for the caller. TYPE_E_ELEMENTNOTFOUND without one.
HRESULT GetPluginTypeInfo(REFGUID guid, ITypeInfo** info);

// IDispatch of interface `I` (whose id is *iid) over the type library.
template <class I, const IID* iid>
class TPluginDispatch : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    ITypeInfo* info = nullptr;
    *count = SUCCEEDED(GetPluginTypeInfo(*iid, &info)) ? 1 : 0;
    if (info) info->Release();
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return SUCCEEDED(GetPluginTypeInfo(*iid, info)) ? S_OK : E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    if (FAILED(GetPluginTypeInfo(*iid, &info))) return E_NOTIMPL;
    const HRESULT result = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return result;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* bad_argument) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    if (FAILED(GetPluginTypeInfo(*iid, &info))) return E_NOTIMPL;
    const HRESULT answer =
        DispInvoke(static_cast<I*>(this), info, id, flags, params, result, exception, bad_argument);
    info->Release();
    return answer;
  }
};

// IProvideClassInfo of class `clsid` over the type library.
template <const CLSID* clsid>
class TPluginClassInfo : public IProvideClassInfo {
 public:
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return SUCCEEDED(GetPluginTypeInfo(*clsid, info)) ? S_OK : E_NOTIMPL;
  }
};

// Registers the type library of the module at `module_path` (its TYPELIB resource), or removes
// its registration. S_OK, or the failure of the type library calls.
HRESULT RegisterPluginTypeLibrary(const wchar_t* module_path);
HRESULT UnregisterPluginTypeLibrary();
