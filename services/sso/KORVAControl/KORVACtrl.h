#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "Util/ComObject.h"
#include "Util/ComPtr.h"
#include "Util/WorkQueue.h"
#include "services/sso/KORVAControl/LoginObjects.h"
#include "services/sso/KORVAControl/SignOnClient.h"

// Our login control (ProgID "KORVAControl.KORVACtrl"), standing in for the suite's sign-on
// component: it signs accounts on at the suite's sign-on service and reports the outcome as
// events, keeps the saved-account lists of each service and the accounts logged in on the
// machine. It draws nothing in its host window; an error notice the program does not take over
// is shown as a message box of its own.
//
// Threads: the control belongs to the thread that created it (it makes a message-only window
// there). A ticket request is handed to the control's worker thread, which talks to the service;
// the outcome comes back through the window, and the event sink's Invoke(0, VT_DISPATCH) runs
// on the control's thread, never inside the call that made the request. Releasing the control
// does not wait for the worker: a sign-on under way ends on its own and its outcome is dropped.
namespace korva {

using KTSSO::ILoginAccountStore;
using KTSSO::ILoginControl;

// Operation of DoOperation that reports the control's own counters (out bag
// "dwKORVA_Diag_dwPopupsShown"): what tests read to see that a notice stayed hidden.
const DWORD kOperationDiagnostics = 100;
extern const wchar_t kPopupsShownKey[];

class CKORVACtrl : public utils::CComRootBase, public utils::TComDispatchStub<ILoginControl> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  // Test seam: the exchange with the sign-on service (default: SignOn with the
  // "SignOnServerHost" setting). Runs on the worker thread.
  using SignOnFunction = std::function<SignOnReply(const SignOnRequest&)>;
  static void SetSignOnForTesting(SignOnFunction sign_on);

  HRESULT FinalConstruct();
  void FinalRelease();

  HRESULT STDMETHODCALLTYPE CreateDataBag(KTSSO::ILoginDataBag** bag) override;
  HRESULT STDMETHODCALLTYPE CreateBuffer(KTSSO::ILoginBuffer** buffer) override;
  HRESULT STDMETHODCALLTYPE CreateAccountList(KTSSO::ILoginAccountList** list) override;
  HRESULT STDMETHODCALLTYPE Initialize(DWORD reserved, KTSSO::ILoginDataBag* init) override;
  HRESULT STDMETHODCALLTYPE DoOperation(DWORD code, KTSSO::ILoginDataBag* in, KTSSO::ILoginDataBag** out) override;
  HRESULT STDMETHODCALLTYPE RequestTicket(LPCWSTR account, DWORD credential_kind, KTSSO::ILoginBuffer* credential,
                                          KTSSO::ILoginDataBag* request) override;
  HRESULT STDMETHODCALLTYPE SetEventSink(IDispatch* sink) override;
  HRESULT STDMETHODCALLTYPE GetAccountStore(ILoginAccountStore** store) override;

 private:
  struct Job {
    SignOnRequest request;
    std::wstring account_text;
    DWORD service_id = 0;
    bool remember = false;  // hand the remembered credential to the program
  };
  struct Outcome {
    Job job;
    SignOnReply reply;
  };

  // What the control and its worker share; the worker may outlive the control.
  struct WorkerShared {
    TWorkQueue<Job> jobs;
    HWND window = nullptr;  // under jobs.mutex(); null once the control is released
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static DWORD WINAPI WorkerMain(void* shared);
  static void WorkerLoop(WorkerShared& shared);
  void OnOutcome(std::unique_ptr<Outcome> outcome);
  void FireTicketEvent(const Outcome& outcome);
  void FireFailure(const Outcome& outcome);
  void Fire(ILoginDataBag* event);

  HWND window_ = nullptr;
  utils::TComPtr<IDispatch> sink_;
  bool initialized_ = false;
  DWORD service_id_ = 0;
  bool popup_notify_ = false;
  DWORD popups_shown_ = 0;

  std::shared_ptr<WorkerShared> shared_;
};

}  // namespace korva
