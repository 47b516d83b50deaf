/*
 * Hands out a fixed list of paths through IDataObject::GetData as a CF_HDROP block. Every GetData
 * call builds a new global block: a DROPFILES header, then the wide paths each ending in a zero,
 * then one extra zero. Only GetData serves data; the other methods answer E_NOTIMPL or
 * OLE_E_ADVISENOTSUPPORTED. Instances come from MakeHDropDataObject through TComObject, as the
 * constructor is protected.
 */
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "Util/ComObject.h"

// A data object as Explorer hands a context-menu handler: the selected files as CF_HDROP in
// global memory. With no files it still answers, with an empty list; `offer_hdrop` false makes
// it offer no CF_HDROP at all. Test thread.
class CHDropDataObject : public utils::CComRootBase, public IDataObject {
 public:
  // Only IDataObject is listed; the null pair ends the table.
  static const utils::ComInterfaceEntry* InterfaceTable() {
    static const utils::ComInterfaceEntry kTable[] = {
        {&IID_IDataObject, &utils::ComCast<CHDropDataObject, IDataObject>},
        {nullptr, nullptr},
    };
    return kTable;
  }

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_POINTER;
    // The request must name CF_HDROP with TYMED_HGLOBAL among its tymed bits.
    if (!offer_hdrop_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    std::wstring list;
    // Files L"C:\\a" and L"C:\\b" give "C:\\a\0C:\\b\0\0", eleven characters; no files give the
    // single final zero, an empty list.
    for (const auto& file : files_) list += file + L'\0';
    list += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    // Zero-filled memory leaves the DROPFILES point and fNC at zero.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!memory) return E_OUTOFMEMORY;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object the receiver owns the memory and frees it through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 protected:
  CHDropDataObject(std::vector<std::wstring> files, bool offer_hdrop)
      : files_(std::move(files)), offer_hdrop_(offer_hdrop) {}

 private:
  std::vector<std::wstring> files_;
  bool offer_hdrop_;
};

// A new data object holding `files`; the caller releases it.
inline IDataObject* MakeHDropDataObject(std::vector<std::wstring> files, bool offer_hdrop = true) {
  IDataObject* data = nullptr;
  utils::TComObject<CHDropDataObject>::CreateInstance(IID_IDataObject, reinterpret_cast<void**>(&data),
                                                      std::move(files), offer_hdrop);
  return data;
}
