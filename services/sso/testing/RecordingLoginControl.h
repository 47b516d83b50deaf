#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Util/ComObject.h"
#include "Util/ComPtr.h"
#include "services/sso/KORVAControl/AccountStore.h"
#include "services/sso/KORVAControl/LoginObjects.h"
#include "services/sso/LoginControlInterfaces.h"
#include "services/sso/LoginControlSource.h"

// Test doubles for the login-control link: a control that records what the link asks of it
// (with our control's bags, lists and buffers, and its account store over the value store the
// test installs), and a control source that hands it out. One test thread.
namespace sso_testing {

struct RecordedTicketRequest {
  bool has_account = false;
  std::wstring account;
  DWORD kind = 0;
  std::vector<uint8_t> credential;  // empty when no buffer was given
  bool had_credential = false;
  utils::TComPtr<KTSSO::ILoginDataBag> request;  // null when none was given
};

struct RecordedOperation {
  DWORD code = 0;
  utils::TComPtr<KTSSO::ILoginDataBag> in;
};

class CRecordingLoginControl : public utils::CComRootBase, public utils::TComDispatchStub<KTSSO::ILoginControl> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  HRESULT STDMETHODCALLTYPE CreateDataBag(KTSSO::ILoginDataBag** bag) override;
  HRESULT STDMETHODCALLTYPE CreateBuffer(KTSSO::ILoginBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE CreateAccountList(KTSSO::ILoginAccountList** list) override;
  HRESULT STDMETHODCALLTYPE Initialize(DWORD reserved, KTSSO::ILoginDataBag* init) override;
  HRESULT STDMETHODCALLTYPE DoOperation(DWORD code, KTSSO::ILoginDataBag* in, KTSSO::ILoginDataBag** out) override;
  HRESULT STDMETHODCALLTYPE RequestTicket(LPCWSTR account, DWORD kind, KTSSO::ILoginBuffer* credential,
                                          KTSSO::ILoginDataBag* request) override;
  HRESULT STDMETHODCALLTYPE SetEventSink(IDispatch* sink) override;
  HRESULT STDMETHODCALLTYPE GetAccountStore(KTSSO::ILoginAccountStore** store) override;

  // What the link did.
  int initialize_calls = 0;
  utils::TComPtr<KTSSO::ILoginDataBag> init_bag;
  std::vector<RecordedOperation> operations;
  std::vector<RecordedTicketRequest> requests;
  utils::TComPtr<IDispatch> sink;
  int sink_sets = 0;

  // What it answers.
  HRESULT initialize_result = S_OK;
  HRESULT request_result = S_OK;
  HRESULT logout_result = S_OK;
  utils::TComPtr<KTSSO::ILoginAccountList> logged_list;  // operation 1's "PVALIST"
};

// Hands out its one recording control (made with the source, so a test can script it first) or
// a failure number.
class CRecordingControlSource : public KTSSO::ILoginControlSource {
 public:
  CRecordingControlSource();
  ~CRecordingControlSource();
  int CreateControl(HWND parent, HWND* host, KTSSO::ILoginControl** control) override;

  CRecordingLoginControl* control() const { return control_; }
  int calls = 0;
  int failure = 0;  // a failure number to answer instead of a control
  bool make_host = false;  // hand out a host window (a hidden one of the test thread) with it
  HWND host = nullptr;     // the last one handed out

 private:
  CRecordingLoginControl* control_ = nullptr;
};

// A hidden top-level window for the link to own its control and message boxes; destroyed with
// the object.
class ScopedParentWindow {
 public:
  ScopedParentWindow();
  ~ScopedParentWindow();
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Bags built the way the control fills its events.
class EventBuilder {
 public:
  explicit EventBuilder(LONG code);
  EventBuilder& Service(DWORD service);
  EventBuilder& Int(const wchar_t* key, LONG value);
  EventBuilder& DWord(const wchar_t* key, DWORD value);
  EventBuilder& Byte(const wchar_t* key, BYTE value);
  EventBuilder& Bool(const wchar_t* key, bool value);
  EventBuilder& Text(const wchar_t* key, const std::wstring& value);
  EventBuilder& Bytes(const wchar_t* key, const std::vector<uint8_t>& value);
  // The same on the "SSO_Account_ServiceInfo" bag inside the event.
  EventBuilder& InfoBytes(const wchar_t* key, const std::vector<uint8_t>& value);
  EventBuilder& InfoBool(const wchar_t* key, bool value);
  EventBuilder& InfoByte(const wchar_t* key, BYTE value);
  KTSSO::ILoginDataBag* bag() const { return bag_.get(); }
  korva::CLoginDataBag* object() const { return korva::CLoginDataBag::From(bag_.get()); }

 private:
  korva::CLoginDataBag* Info();
  utils::TComPtr<KTSSO::ILoginDataBag> bag_;
  utils::TComPtr<KTSSO::ILoginDataBag> info_;
};

// Calls the sink's Invoke as the control does: member 0, one VT_DISPATCH argument.
HRESULT DeliverEvent(IDispatch* sink, KTSSO::ILoginDataBag* event);

}  // namespace sso_testing
