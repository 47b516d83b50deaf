/*
 * Runs the login control as a COM object: after Initialize gives it an application name and a
 * service id, RequestTicket queues sign-on jobs that a worker thread sends to the sign-on service.
 * The worker posts each outcome as a heap Outcome to the control's window, so the event sink is
 * only ever called on the window's thread. The control and its worker share a WorkerShared (job
 * queue and window handle) through a shared_ptr, and the worker pins the module, so it can outlive
 * the control. Successful sign-ons with a remembered credential become machine logins, which
 * DoOperation lists and forgets. Secrets are wiped once each step is done with them.
 */
#include "services/sso/KORVAControl/KORVACtrl.h"

#include <bcrypt.h>

#include <utility>
#include <vector>

#include "Util/Settings.h"
#include "Util/WindowClass.h"
#include "services/sso/KORVAControl/AccountStore.h"
#include "services/sso/KORVAControl/MachineLogins.h"
#include "services/sso/KORVAControl/ValueStore.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/SSOLoginInfo.h"

namespace korva {

// Key of the diagnostics bag, holding the number of notices this control showed.
const wchar_t kPopupsShownKey[] = L"dwKORVA_Diag_dwPopupsShown";

namespace {

using namespace KTSSO::keys;
using Kind = LoginValue::Kind;

// Carries an Outcome pointer in lParam from the worker to the window; whoever takes the message
// owns it.
const UINT kOutcomeMessage = WM_APP + 1;
const wchar_t kWindowClass[] = L"KORVAControlEvents";
const BYTE kNumericAccountType = 1;
const BYTE kRememberedCredentialType = 1;
// Error types written to the failure events: network 1, refused 2, server 3.
const LONG kErrorTypeNetwork = 1;
const LONG kErrorTypeRefused = 2;
const LONG kErrorTypeServer = 3;

std::mutex g_sign_on_lock;
// The test hook is copied under the lock in RunSignOn, so it runs without the lock held and a
// concurrent SetSignOnForTesting cannot change it in the middle of a call.
CKORVACtrl::SignOnFunction g_sign_on;

SignOnReply RunSignOn(const SignOnRequest& request) {
  CKORVACtrl::SignOnFunction sign_on;
  {
    std::lock_guard<std::mutex> hold(g_sign_on_lock);
    sign_on = g_sign_on;
  }
  if (sign_on) return sign_on(request);
  // With no hook the request goes to the configured sign-on host.
  return SignOn(settings::SignOnServerHost(), request);
}

bool ReadBuffer(KTSSO::ILoginBuffer* buffer, std::vector<uint8_t>* bytes) {
  bytes->clear();
  DWORD size = 0;
  BYTE* data = nullptr;
  // This fails only on a null buffer or a failing getter; size 0 or null data gives true with no
  // bytes, so callers check the size themselves.
  if (!buffer || FAILED(buffer->GetSize(&size)) || FAILED(buffer->GetData(&data))) return false;
  if (size > 0 && data) bytes->assign(data, data + size);
  return true;
}

// Whether the request asks for the remembered credential ("dataSpecifyLoginData" with
// "bRememberPwdLogin" set).
bool RememberAsked(KTSSO::ILoginDataBag* request) {
  CLoginDataBag* bag = CLoginDataBag::From(request);
  const LoginValue* options = bag ? bag->Find(kSpecifyLoginData) : nullptr;
  // The option must be a nested bag; any other kind counts as not asked.
  CLoginDataBag* specify = options && options->kind == Kind::kBag ? CLoginDataBag::From(options->bag.get()) : nullptr;
  uint32_t remember = 0;
  return specify && specify->ReadNumber(kRememberPasswordLogin, Kind::kBool, &remember) && remember != 0;
}

// Used for the 16-byte service key of each ticket event.
std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return bytes;
}

// The control's own error notice, shown without holding up the thread that raised the event.
// The notice's thread keeps this module loaded until the box is closed.
DWORD WINAPI NoticeThread(void* text) {
  MessageBoxW(nullptr, static_cast<const wchar_t*>(text), L"KORVA", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  HMODULE self = nullptr;
  // The module is found without adding a reference; FreeLibraryAndExitThread then gives back the
  // one ShowNotice took, so no code of the module runs after it may unload.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&NoticeThread), &self);
  FreeLibraryAndExitThread(self, 0);
}

void ShowNotice(const wchar_t* text) {
  HMODULE pinned = nullptr;
  // This adds the module reference that the notice thread gives back.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&NoticeThread),
                          &pinned)) {
    return;
  }
  // The text is read after this returns; FireFailure passes only string literals, kept loaded by
  // the reference above.
  HANDLE thread = CreateThread(nullptr, 0, NoticeThread, const_cast<wchar_t*>(text), 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    // With no thread to give the reference back, it is dropped here.
    FreeLibrary(pinned);
  }
}

}  // namespace

void CKORVACtrl::SetSignOnForTesting(SignOnFunction sign_on) {
  std::lock_guard<std::mutex> hold(g_sign_on_lock);
  // Null restores the sign-on to the configured server.
  g_sign_on = std::move(sign_on);
}

const utils::ComInterfaceEntry* CKORVACtrl::InterfaceTable() {
  // Both interfaces hand out the ILoginControl pointer, IDispatch being reached through
  // ILoginControl.
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginControl, &utils::ComCast<CKORVACtrl, ILoginControl>},
      {&IID_IDispatch, &utils::ComCastVia<CKORVACtrl, ILoginControl, IDispatch>},
      {nullptr, nullptr},
  };
  return kTable;
}

HRESULT CKORVACtrl::FinalConstruct() {
  // The control pointer reaches WindowProc through GWLP_USERDATA, which FinalRelease clears before
  // destroying the window.
  window_ = CreateMessageWindow(kWindowClass, &CKORVACtrl::WindowProc, this);
  if (!window_) return E_FAIL;
  shared_ = std::make_shared<WorkerShared>();
  shared_->window = window_;
  // The worker keeps this module loaded while it runs: it may outlive the control.
  HMODULE pinned = nullptr;
  // The reference is taken before the thread starts and is given back by WorkerMain as it exits.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CKORVACtrl::WorkerMain),
                          &pinned)) {
    return E_FAIL;
  }
  // The heap copy is the worker's own reference to the shared state; WorkerMain deletes it, or
  // this function does if the thread cannot start.
  auto* parameter = new std::shared_ptr<WorkerShared>(shared_);
  HANDLE thread = CreateThread(nullptr, 0, &CKORVACtrl::WorkerMain, parameter, 0, nullptr);
  if (!thread) {
    delete parameter;
    FreeLibrary(pinned);
    return E_FAIL;
  }
  // The thread is never joined, so its handle is not kept.
  CloseHandle(thread);
  return S_OK;
}

void CKORVACtrl::FinalRelease() {
  // The worker is not waited for: a sign-on under way may take its whole time-out (15 s), and
  // this runs on the program's GUI thread. Its outcome is dropped; it ends on its own.
  if (shared_) {
    {
      // The worker posts under this same mutex, so after this block no outcome can be posted to
      // the window about to be destroyed.
      std::lock_guard<std::mutex> hold(shared_->jobs.mutex());
      shared_->window = nullptr;
    }
    // The worker holds its own reference, so reset drops only the control's.
    shared_->jobs.Stop();
    shared_.reset();
  }
  if (window_) {
    // Outcomes that arrived after the last event was taken are dropped unseen.
    MSG msg;
    while (PeekMessageW(&msg, window_, kOutcomeMessage, kOutcomeMessage, PM_REMOVE)) {
      // Each lParam is an Outcome the worker released to the message, so it is deleted here.
      delete reinterpret_cast<Outcome*>(msg.lParam);
    }
    // Cleared so that nothing handled while the window is destroyed reaches the control.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
  }
  sink_.Reset();
}

LRESULT CALLBACK CKORVACtrl::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kOutcomeMessage) {
    // The message owns the Outcome; it is freed even when no control is attached.
    std::unique_ptr<Outcome> outcome(reinterpret_cast<Outcome*>(lparam));
    auto* control = reinterpret_cast<CKORVACtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (control) {
      // The sink may release the control while it handles the event.
      control->AddRef();
      control->OnOutcome(std::move(outcome));
      control->Release();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- worker ----------------------------------------------------------------------------------

DWORD WINAPI CKORVACtrl::WorkerMain(void* parameter) {
  {
    // The inner braces free this reference before the module reference is given back.
    std::unique_ptr<std::shared_ptr<WorkerShared>> shared(static_cast<std::shared_ptr<WorkerShared>*>(parameter));
    WorkerLoop(**shared);
  }
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CKORVACtrl::WorkerMain), &self);
  // The reference from FinalConstruct is given back and the thread ends without returning into
  // module code.
  FreeLibraryAndExitThread(self, 0);
}

void CKORVACtrl::WorkerLoop(WorkerShared& shared) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(shared.jobs.mutex());
      // A false result ends the loop and with it the thread.
      if (!shared.jobs.WaitAndTake(hold, &job)) return;
    }
    std::unique_ptr<Outcome> outcome(new Outcome);
    outcome->job = std::move(job);
    if (outcome->job.request.account == 0) {
      // No request is sent; FireFailure reports this as a refusal with code 403.
      outcome->reply.status = SignOnReply::Status::kRefused;  // not an account number
    } else {
      outcome->reply = RunSignOn(outcome->job.request);
    }
    // The secret is wiped as soon as the sign-on returns, whether or not the outcome is delivered.
    SecureZeroMemory(outcome->job.request.secret.data(), outcome->job.request.secret.size());
    std::lock_guard<std::mutex> hold(shared.jobs.mutex());
    // Under the mutex the window is either still valid or already null; on a successful post the
    // message owns the outcome.
    if (shared.window && PostMessageW(shared.window, kOutcomeMessage, 0, reinterpret_cast<LPARAM>(outcome.get()))) {
      outcome.release();
    } else {
      // An outcome that was not posted is freed at the end of the iteration, after its credentials
      // are wiped.
      SecureZeroMemory(outcome->reply.credential.data(), outcome->reply.credential.size());
      SecureZeroMemory(outcome->reply.remembered.data(), outcome->reply.remembered.size());
    }
  }
}

// ---- events ----------------------------------------------------------------------------------

void CKORVACtrl::Fire(ILoginDataBag* event) {
  // The copy keeps the sink alive for the call even if the sink is replaced or the control
  // released during Invoke.
  utils::TComPtr<IDispatch> sink = sink_;
  if (!sink) return;
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_DISPATCH;
  argument.pdispVal = event;
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  // The event is the single VT_DISPATCH argument to DISPID 0, borrowed without AddRef for the
  // call; the result is ignored.
  sink->Invoke(0, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

void CKORVACtrl::OnOutcome(std::unique_ptr<Outcome> outcome) {
  if (outcome->reply.status == SignOnReply::Status::kSignedOn) {
    // Only a reply with a remembered credential is recorded, with the account text as its
    // nickname.
    if (!outcome->reply.remembered.empty()) {
      MachineLogin login;
      login.account = outcome->job.request.account;
      login.account_text = outcome->job.account_text;
      login.nickname = outcome->job.account_text;
      login.remembered = outcome->reply.remembered;
      RecordMachineLogin(ControlValueStore(), login);
      SecureZeroMemory(login.remembered.data(), login.remembered.size());
    }
    // The record is made even when remembering was not asked; the event carries the credential
    // only when it was.
    FireTicketEvent(*outcome);
  } else {
    FireFailure(*outcome);
  }
  // The reply's secrets are wiped after the events are fired.
  SecureZeroMemory(outcome->reply.credential.data(), outcome->reply.credential.size());
  SecureZeroMemory(outcome->reply.remembered.data(), outcome->reply.remembered.size());
}

void CKORVACtrl::FireTicketEvent(const Outcome& outcome) {
  utils::TComPtr<ILoginDataBag> event = CLoginDataBag::Make();
  utils::TComPtr<ILoginDataBag> info = CLoginDataBag::Make();
  CLoginDataBag* e = CLoginDataBag::From(event.get());
  CLoginDataBag* i = CLoginDataBag::From(info.get());
  if (!e || !i) return;
  e->PutNumber(kEventCode, Kind::kInt, static_cast<uint32_t>(KTSSO::KORVA_RESULT_GET_TICKET_OK));
  e->PutNumber(kInServiceId, Kind::kDWord, outcome.job.service_id);
  e->PutText(kInAccountValue, outcome.job.account_text);
  e->PutNumber(kAccountUin, Kind::kDWord, outcome.job.request.account);
  e->PutNumber(kAccountType, Kind::kByte, kNumericAccountType);
  e->PutText(kNickName, outcome.job.account_text);
  i->PutBytes(kServiceTicket, outcome.reply.credential);
  // Each ticket event gets a fresh random 16-byte service key.
  i->PutBytes(kServiceKey, RandomBytes(16));
  i->PutNumber(kAllowWebTicket, Kind::kBool, 0);
  if (outcome.job.remember && !outcome.reply.remembered.empty()) {
    // The remembered credential and its type go into both the event and its info bag.
    for (CLoginDataBag* bag : {e, i}) {
      bag->PutBytes(kServerCredential, outcome.reply.remembered);
      bag->PutNumber(kServerCredentialType, Kind::kByte, kRememberedCredentialType);
    }
  }
  e->PutBagValue(kServiceInfo, info.get());
  Fire(event.get());
}

void CKORVACtrl::FireFailure(const Outcome& outcome) {
  const SignOnReply::Status status = outcome.reply.status;
  const bool refused = status == SignOnReply::Status::kRefused;
  const bool server = status == SignOnReply::Status::kServerFault;
  // Refused gives 2 and server fault 3; any other failure status counts as network, 1.
  const LONG error_type = refused ? kErrorTypeRefused : server ? kErrorTypeServer : kErrorTypeNetwork;
  utils::TComPtr<ILoginDataBag> popup = CLoginDataBag::Make();
  CLoginDataBag* p = CLoginDataBag::From(popup.get());
  if (!p) return;
  bool show = true;
  // With notify on, the sink gets the popup event first and can set kPopupDontShow in the same
  // bag, which is read back after Fire returns.
  if (popup_notify_) {
    p->PutNumber(kEventCode, Kind::kInt, static_cast<uint32_t>(KTSSO::KORVA_RESULT_UI_POPUP_NOTIFY));
    p->PutNumber(kInServiceId, Kind::kDWord, outcome.job.service_id);
    p->PutNumber(kPopupCode, Kind::kInt, static_cast<uint32_t>(KTSSO::KORVA_UI_POPUP_ERROR_OCCUR));
    p->PutNumber(kErrorType, Kind::kInt, static_cast<uint32_t>(error_type));
    Fire(popup.get());
    uint32_t dont = 0;
    show = !(p->ReadNumber(kPopupDontShow, Kind::kBool, &dont) && dont);
  }
  if (show) {
    // The count is reported by the diagnostics operation.
    ++popups_shown_;
    // The notice follows the same three-way split as the error type.
    ShowNotice(refused  ? L"账号或密码错误，请重新输入。"
               : server ? L"登录服务暂时不可用，请稍后再试。"
                        : L"网络连接失败，请检查网络后重试。");
  }
  utils::TComPtr<ILoginDataBag> event = CLoginDataBag::Make();
  CLoginDataBag* e = CLoginDataBag::From(event.get());
  if (!e) return;
  e->PutNumber(kEventCode, Kind::kInt, static_cast<uint32_t>(KTSSO::KORVA_RESULT_ERROR_RETURN_TO_LOGINUI));
  e->PutNumber(kInServiceId, Kind::kDWord, outcome.job.service_id);
  e->PutNumber(kErrorType, Kind::kInt, static_cast<uint32_t>(error_type));
  // The code is the service's HTTP status (0 when it never answered; 403 for a refusal, also of
  // a text that is no account number, which is never sent).
  e->PutNumber(kErrorCode, Kind::kDWord, refused ? 403u : static_cast<uint32_t>(outcome.reply.http_status));
  Fire(event.get());
}

// ---- ILoginControl ---------------------------------------------------------------------------

HRESULT CKORVACtrl::CreateDataBag(KTSSO::ILoginDataBag** bag) {
  // A null out-pointer gives E_POINTER, and a null from Make is reported as E_OUTOFMEMORY; the two
  // Create methods below follow the same pattern.
  if (!bag) return E_POINTER;
  *bag = CLoginDataBag::Make().Detach();
  return *bag ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKORVACtrl::CreateBuffer(KTSSO::ILoginBuffer** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = CLoginBuffer::Make().Detach();
  return *buffer ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKORVACtrl::CreateAccountList(KTSSO::ILoginAccountList** list) {
  if (!list) return E_POINTER;
  *list = CLoginAccountList::Make().Detach();
  return *list ? S_OK : E_OUTOFMEMORY;
}

// The first argument is ignored; a nonempty name and a nonzero service are both required, and a
// later call replaces the service id for new jobs only.
HRESULT CKORVACtrl::Initialize(DWORD, KTSSO::ILoginDataBag* init) {
  CLoginDataBag* bag = CLoginDataBag::From(init);
  std::wstring application;
  uint32_t service = 0;
  if (!bag || !bag->ReadString(kInitAppName, &application) || application.empty() ||
      !bag->ReadNumber(kInitServiceId, Kind::kDWord, &service) || service == 0) {
    return E_INVALIDARG;
  }
  service_id_ = service;
  initialized_ = true;
  return S_OK;
}

HRESULT CKORVACtrl::DoOperation(DWORD code, KTSSO::ILoginDataBag* in, KTSSO::ILoginDataBag** out) {
  // The out-pointer is cleared first, so every failing path leaves it null.
  if (out) *out = nullptr;
  if (!initialized_) return E_UNEXPECTED;
  CLoginDataBag* input = CLoginDataBag::From(in);
  switch (code) {
    case KTSSO::kOperationSetOptions: {
      uint32_t notify = 0;
      if (!input || !input->ReadNumber(kOptionNeedPopupNotify, Kind::kBool, &notify)) return E_INVALIDARG;
      popup_notify_ = notify != 0;
      return S_OK;
    }
    case KTSSO::kOperationListLoggedAccounts: {
      if (!out) return E_POINTER;
      utils::TComPtr<ILoginDataBag> result = CLoginDataBag::Make();
      utils::TComPtr<ILoginAccountList> list = CLoginAccountList::Make();
      CLoginDataBag* r = CLoginDataBag::From(result.get());
      CLoginAccountList* items = CLoginAccountList::From(list.get());
      if (!r || !items) return E_OUTOFMEMORY;
      // Each machine login becomes a bag with the account type, the number, a one-item list of its
      // text and the nickname, in LoadMachineLogins' order, latest first.
      for (const MachineLogin& login : LoadMachineLogins(ControlValueStore())) {
        utils::TComPtr<ILoginDataBag> item = CLoginDataBag::Make();
        utils::TComPtr<ILoginAccountList> names = CLoginAccountList::Make();
        CLoginDataBag* entry = CLoginDataBag::From(item.get());
        CLoginAccountList* name_list = CLoginAccountList::From(names.get());
        // Returning here drops the partly built result.
        if (!entry || !name_list) return E_OUTOFMEMORY;
        entry->PutNumber(kAccountType, Kind::kByte, kNumericAccountType);
        entry->PutNumber(kAccountUin, Kind::kDWord, login.account);
        name_list->AppendText(login.account_text);
        entry->PutListValue(kAccountValueList, names.get());
        entry->PutText(kNickName, login.nickname);
        items->AppendBag(item.get());
      }
      r->PutListValue(kLoggedAccountList, list.get());
      *out = result.Detach();
      return S_OK;
    }
    case KTSSO::kOperationLogoutAccount: {
      std::wstring account;
      if (!input || !input->ReadString(kInAccountValue, &account)) return E_INVALIDARG;
      // The result is ignored, so an unknown account also returns S_OK with an empty bag.
      ForgetMachineLogin(ControlValueStore(), account);
      if (out) *out = CLoginDataBag::Make().Detach();
      return S_OK;
    }
    case kOperationDiagnostics: {
      if (!out) return E_POINTER;
      utils::TComPtr<ILoginDataBag> result = CLoginDataBag::Make();
      CLoginDataBag* r = CLoginDataBag::From(result.get());
      if (!r) return E_OUTOFMEMORY;
      r->PutNumber(kPopupsShownKey, Kind::kDWord, popups_shown_);
      *out = result.Detach();
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT CKORVACtrl::RequestTicket(LPCWSTR account, DWORD credential_kind, KTSSO::ILoginBuffer* credential,
                                  KTSSO::ILoginDataBag* request) {
  if (!initialized_) return E_UNEXPECTED;
  Job job;
  job.service_id = service_id_;
  // The remember flag comes from the optional request bag; null counts as not asked.
  job.remember = RememberAsked(request);
  const std::wstring text = account ? account : L"";
  switch (credential_kind) {
    case KTSSO::kCredentialPasswordBlock:
      // A password block needs a nonempty account and exactly 16 bytes.
      if (text.empty() || !ReadBuffer(credential, &job.request.secret) || job.request.secret.size() != 16) {
        return E_INVALIDARG;
      }
      job.request.secret_kind = SignOnRequest::Secret::kPasswordBlock;
      job.account_text = text;
      break;
    case KTSSO::kCredentialSaved:
      if (text.empty() || !ReadBuffer(credential, &job.request.secret) || job.request.secret.empty()) {
        return E_INVALIDARG;
      }
      job.request.secret_kind = SignOnRequest::Secret::kRemembered;
      job.account_text = text;
      break;
    case KTSSO::kCredentialQuickLogin: {
      MachineLogin login;
      // An empty text finds the latest login; the stored remembered credential and account text
      // are used.
      if (!FindMachineLogin(ControlValueStore(), text, &login)) return E_FAIL;
      job.request.secret_kind = SignOnRequest::Secret::kRemembered;
      job.request.secret = login.remembered;
      job.account_text = login.account_text;
      // Only the local copy is wiped; the job keeps its own.
      SecureZeroMemory(login.remembered.data(), login.remembered.size());
      break;
    }
    default:
      return E_INVALIDARG;
  }
  // Text that yields 0 is refused by the worker without being sent.
  job.request.account = AccountNumberOf(job.account_text);
  job.request.keep = true;
  // E_UNEXPECTED when the queue refuses the job.
  return shared_ && shared_->jobs.Push(std::move(job)) ? S_OK : E_UNEXPECTED;
}

HRESULT CKORVACtrl::SetEventSink(IDispatch* sink) {
  // A null sink clears it, so Fire sends nothing.
  sink_ = utils::TComPtr<IDispatch>(sink);
  return S_OK;
}

HRESULT CKORVACtrl::GetAccountStore(ILoginAccountStore** store) {
  if (!store) return E_POINTER;
  *store = CLoginAccountStore::Make().Detach();
  return *store ? S_OK : E_OUTOFMEMORY;
}

}  // namespace korva
