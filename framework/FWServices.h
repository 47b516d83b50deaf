#pragma once

#include <windows.h>

#include "Util/ComObject.h"
#include "framework/FrameworkInterfaces.h"

// The services object the framework hands to plug-ins. Single-threaded: the GUI thread.
// Text setters show the text in the system message box; service queries travel as bus
// message 204 and are answered by CommonServiceHandler on the bus thread.
class CFWServices : public utils::CComRootBase,
                    public utils::TComDispatchStub<IFWIcon>,
                    public utils::TComDispatchStub<IFWTab>,
                    public utils::TComDispatchStub<IFWStatusBar>,
                    public utils::TComDispatchStub<IFWCommonService>,
                    public utils::CComProvideClassInfoStub {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  HRESULT STDMETHODCALLTYPE SetImage(BSTR text) override;
  HRESULT STDMETHODCALLTYPE SetIconTip(BSTR text) override;
  HRESULT STDMETHODCALLTYPE SetTabText(BSTR text) override;
  HRESULT STDMETHODCALLTYPE SetTabRichText(BSTR text, LONG value) override;
  HRESULT STDMETHODCALLTYPE SetSBText(BSTR text) override;
  HRESULT STDMETHODCALLTYPE SetSBRichText(BSTR text, LONG value) override;
  HRESULT STDMETHODCALLTYPE QueryValue(DWORD kind, DWORD* out) override;
  HRESULT STDMETHODCALLTYPE PostQueryValue(DWORD kind, DWORD* out) override;

  // The bus handler of message 204 (context: the services object): kind 2 stores the shared
  // value word through the query's out pointer; an owned (posted) query record is deleted.
  static void CommonServiceHandler(void* context, DWORD msg_id, LPARAM param);
};

// A new services object with one reference.
HRESULT CreateFWServices(CFWServices** out);
