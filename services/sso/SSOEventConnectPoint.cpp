/*
 * Links the program to the login control and serves as the control's event sink. Initialize
 * creates the control through the control source, starts it with an initialisation bag, switches
 * on popup notices and loads the service's saved-account list, in that order. The request methods
 * build a request bag with options and proxy data and call RequestTicket. Answers arrive later
 * through Invoke with DISPID 0; OnEvent sorts them by event code, updates the ticket, the web
 * ticket, the current account or the last error, and then tells the listener. The reference count
 * never deletes the object, so its owner alone ends its life.
 */
#include "services/sso/SSOEventConnectPoint.h"

#include <cstdio>
#include <cstring>

#include "Util/MessageBoxSeam.h"
#include "services/sso/CappedText.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/SSOLog.h"

namespace KTSSO {
namespace {

// The Constructed values hold until Initialize replaces them with the program's own.
const DWORD kConstructedServicePL = 1000;
const DWORD kLumoServicePL = 3000;
const DWORD kConstructedApplication = 108;
const DWORD kLumoApplication = 158;
// Marks that no saved credential is in use: RequestSTByConfig sends nothing while credential_type_
// holds this value.
const BYTE kNoCredentialType = 2;
const DWORD kAppClientVersion = 0x100;
// Our setting calls an HTTP proxy 3, while the control expects 1 in the proxy's type byte.
const uint32_t kHttpProxyType = 3;
const BYTE kControlHttpProxyType = 1;

// Indexed by LoginControlFailure. Entry 0 is never shown, because a created control raises no
// message.
const wchar_t* const kCreateFailureTexts[] = {
    L"",
    L"登录控件创建失败，错误码[1]。",
    L"登录控件创建失败，错误码[2]。",
    L"登录控件创建失败，错误码[3]。",
    L"登录控件创建失败，错误码[4]。",
    L"登录控件创建失败，错误码[5]。",
};

}  // namespace

CKTSSOEventConnectPoint::CKTSSOEventConnectPoint()
    : service_id_(kInitialServiceId),
      service_pl_(kConstructedServicePL),
      application_(kConstructedApplication),
      credential_type_(kNoCredentialType),
      control_source_(HostedLoginControlSource()) {}

// Uninitialize runs first so the control is detached from this sink before the saved data goes.
// The ticket buffers are zeroed, not merely dropped.
CKTSSOEventConnectPoint::~CKTSSOEventConnectPoint() {
  Uninitialize();
  ReleaseSavedCredential();
  saved_list_.Reset();
  logged_accounts_.clear();
  control_.Reset();
  SecureZeroMemory(credential_, sizeof(credential_));
  SecureZeroMemory(web_ticket_, sizeof(web_ticket_));
}

// ---- set-up ----------------------------------------------------------------------------------

BOOL CKTSSOEventConnectPoint::Initialize(HWND parent, IKTSSONotify* listener) {
  // The service values are set before the null checks, so even a failed call leaves the object set
  // up for the program's service.
  SSO_LINK_LOG(L"CKTSSOEventConnectPoint::Initialize dwServiceID=%d, bWebKeyRequired=%d", kLumoServiceId, 1);
  web_key_required_ = 1;
  service_id_ = kLumoServiceId;
  service_pl_ = kLumoServicePL;
  application_ = kLumoApplication;
  parent_ = parent;
  listener_ = listener;
  if (!parent || !listener) return FALSE;
  if (!CreateControl()) return FALSE;
  if (!InitControl()) {
    // A control that refused to start is of no use: it and its host window go now, not at exit.
    ReleaseControl();
    return FALSE;
  }
  // LoadSavedAccountList always reports success, so the result depends only on the control being
  // created and initialised.
  return LoadSavedAccountList() ? TRUE : FALSE;
}

// Does nothing when a control already exists. A failure outside 1 to 5, or a reported success with
// a null control, is shown as failure 3.
bool CKTSSOEventConnectPoint::CreateControl() {
  if (control_) return true;
  HWND host = nullptr;
  utils::TComPtr<ILoginControl> control;
  const int failure = control_source_->CreateControl(parent_, &host, control.Receive());
  if (failure != kLoginControlCreated || !control) {
    const int shown = failure >= kLoginControlNoHostWindow && failure <= kLoginControlNoInterface
                          ? failure
                          : kLoginControlNotInFile;
    ShowMessageBox(parent_, kCreateFailureTexts[shown], L"提示", MB_ICONINFORMATION);
    return false;
  }
  host_window_ = host;
  control_ = control;
  // The sink is set before InitControl runs, so it is already in place for any event the
  // initialisation raises.
  control_->SetEventSink(this);
  return true;
}

bool CKTSSOEventConnectPoint::InitControl() {
  // Does nothing when already initialised. A control refused here is released by Initialize.
  if (initialized_) return true;
  if (!control_) return false;
  CLoginBag init;
  if (FAILED(CLoginBag::Create(control_.get(), &init))) return false;
  init.PutString(keys::kInitAppName, L"Halvix");
  init.PutDWord(keys::kInitServiceId, service_id_);
  init.PutDWord(keys::kInitServicePL, service_pl_);
  init.PutDWord(keys::kInitAppClientVersion, kAppClientVersion);
  if (FAILED(control_->Initialize(0, init.get()))) {
    ShowMessageBox(parent_, L"Init KORVA Control Failed!", L"Error", MB_ICONERROR);
    return false;
  }
  // The flag is set before the options call, and a failed options bag does not undo it.
  initialized_ = 1;
  CLoginBag options;
  if (SUCCEEDED(CLoginBag::Create(control_.get(), &options))) {
    options.PutBool(keys::kOptionNeedPopupNotify, 1);
    // With popup notices on, the control sends KORVA_RESULT_UI_POPUP_NOTIFY events, which
    // OnPopupEvent answers.
    control_->DoOperation(kOperationSetOptions, options.get(), nullptr);
  }
  return true;
}

bool CKTSSOEventConnectPoint::LoadSavedAccountList() {
  utils::TComPtr<ILoginAccountStore> store;
  if (control_ && SUCCEEDED(control_->GetAccountStore(store.Receive())) && store) {
    LoginListPtr list;
    // A failed load keeps whatever list was held before.
    if (SUCCEEDED(store->LoadList(kSavedListKind, service_id_, list.Receive())) && list) saved_list_ = list;
  }
  return true;
}

// ---- requests --------------------------------------------------------------------------------

bool CKTSSOEventConnectPoint::AddProxy(CLoginBag* request) {
  // Returns true without touching the request unless an HTTP proxy with a host and a nonzero port
  // is set.
  if (proxy_.type != kHttpProxyType || proxy_.host[0] == L'\0' || proxy_.port == 0) return true;
  CLoginBag proxy;
  if (FAILED(CLoginBag::Create(control_.get(), &proxy))) return false;
  proxy.PutString(keys::kProxyAddress, proxy_.host);
  proxy.PutWord(keys::kProxyPort, proxy_.port);
  proxy.PutString(keys::kProxyUserName, proxy_.user_name);
  proxy.PutString(keys::kProxyPassword, proxy_.password);
  proxy.PutString(keys::kProxyDomain, proxy_.domain);
  proxy.PutByte(keys::kProxyType, kControlHttpProxyType);
  // Creates the request bag only when the caller passed an empty one.
  if (!*request && FAILED(CLoginBag::Create(control_.get(), request))) return false;
  return SUCCEEDED(request->PutBag(keys::kProxyData, proxy.get()));
}

// Shared by the three ticket requests. It needs a created and initialised control, and only S_OK
// from RequestTicket counts as sent.
bool CKTSSOEventConnectPoint::SendRequest(const wchar_t* account, DWORD credential_kind, ILoginBuffer* credential) {
  if (!control_ || !initialized_) return false;
  // This is set as soon as a request is attempted, even if the bags below fail.
  remember_password_ = 1;
  CLoginBag request;
  CLoginBag options;
  if (FAILED(CLoginBag::Create(control_.get(), &request)) || FAILED(CLoginBag::Create(control_.get(), &options))) {
    return false;
  }
  options.PutBool(keys::kRememberPasswordLogin, 1);
  SSO_LINK_LOG(L"手动登录时设置登录方式为以保存密码方式登录到pSpecifyInfo");
  request.PutBag(keys::kSpecifyLoginData, options.get());
  SSO_LINK_LOG(L"pSpecifyInfo保存到pRequestInfo");
  // The result is ignored, so a request whose proxy bag could not be made goes out without proxy
  // data.
  AddProxy(&request);
  // The three requests hand the account over as a BSTR.
  if (!account) return control_->RequestTicket(nullptr, credential_kind, credential, request.get()) == S_OK;
  CScopedBstr account_bstr(account);
  if (!account_bstr) return false;
  return control_->RequestTicket(account_bstr.get(), credential_kind, credential, request.get()) == S_OK;
}

// The caller's block is zeroed as soon as it is copied, and the local copy is zeroed on every
// path, whether or not the request goes out.
BOOL CKTSSOEventConnectPoint::RequestST(const wchar_t* account, uint8_t password_block[16]) {
  SSO_LINK_LOG(L"CKTSSOEventConnectPoint::RequestST:%s 取票据", account ? account : L"");
  uint8_t block[16] = {};
  if (password_block) {
    std::memcpy(block, password_block, sizeof(block));
    SecureZeroMemory(password_block, sizeof(block));
  }
  BOOL sent = FALSE;
  if (control_ && initialized_) {
    LoginBufferPtr buffer;
    if (SUCCEEDED(control_->CreateBuffer(buffer.Receive())) && buffer &&
        SUCCEEDED(buffer->SetData(block, sizeof(block)))) {
      SSO_LINK_LOG(L"账号:%s，是否保存密码方式登录：%s,CreditalType=%d,大票数据不为空,", account ? account : L"",
                   remember_password_ ? L"是" : L"否", 2);
      sent = SendRequest(account, kCredentialPasswordBlock, buffer.get()) ? TRUE : FALSE;
    }
  }
  SecureZeroMemory(block, sizeof(block));
  return sent;
}

// Quick login sends no credential; the control uses an account already logged in on the machine.
BOOL CKTSSOEventConnectPoint::RequestSTForBind(const wchar_t* account) {
  return SendRequest(account, kCredentialQuickLogin, nullptr) ? TRUE : FALSE;
}

// Sends only when the account's configuration is found, a credential type is set, remembering the
// password is on and a saved credential buffer is held.
BOOL CKTSSOEventConnectPoint::RequestSTByConfig(const wchar_t* account) {
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::RequestSTByConfig **");
  SSO_LINK_LOG(L"CKTSSOEventConnectPoint::RequestSTByConfig 账号：%s取票据", account ? account : L"");
  BOOL found = FALSE;
  bool sent = false;
  if (control_ && initialized_ && account && FindAppConfig(account, &found) &&
      credential_type_ != kNoCredentialType && remember_password_ && saved_credential_) {
    SSO_LINK_LOG(L"账号：%s,取票据的方式:1.是否保存密码方式：%d", account, remember_password_);
    LoginBufferPtr credential = saved_credential_;
    sent = SendRequest(account, kCredentialSaved, credential.get());
  }
  if (!sent) {
    SSO_LINK_LOG(L"CKTSSOEventConnectPoint::RequestSTByConfig Failed");
    SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::RequestSTByConfig **");
  }
  return sent ? TRUE : FALSE;
}

// ---- logout and tear-down --------------------------------------------------------------------

void CKTSSOEventConnectPoint::ClearLoginAccount() {
  // An early return here leaves the ticket as it is. Past this point the ticket is cleared even
  // when the logout operation fails.
  if (!control_ || !initialized_ || !logged_in_ || current_account_text_[0] == L'\0') return;
  CLoginBag bag;
  // Only account types 1 and 2 are sent a logout operation.
  if (SUCCEEDED(CLoginBag::Create(control_.get(), &bag)) && (current_account_type_ == 1 || current_account_type_ == 2) &&
      SUCCEEDED(bag.PutString(keys::kInAccountValue, current_account_text_))) {
    CLoginBag out;
    // Only S_OK clears the login state and the saved credential.
    if (control_->DoOperation(kOperationLogoutAccount, bag.get(), out.Receive()) == S_OK) {
      logged_in_ = 0;
      remember_password_ = 0;
      ReleaseSavedCredential();
      credential_type_ = kNoCredentialType;
    }
  }
  ticket_.Clear();
  refresh_pending_ = 0;
}

// The sink is removed before the reference goes, so no event reaches this object afterwards.
// Clearing initialized_ lets a later InitControl start over.
void CKTSSOEventConnectPoint::ReleaseControl() {
  if (control_) {
    control_->SetEventSink(nullptr);
    control_.Reset();
  }
  if (host_window_ && IsWindow(host_window_)) DestroyWindow(host_window_);
  host_window_ = nullptr;
  initialized_ = 0;
}

BOOL CKTSSOEventConnectPoint::Uninitialize() {
  // A control that was created but never initialised is not released here; the destructor's
  // control_.Reset drops it.
  if (control_ && initialized_) ReleaseControl();
  // Without a listener, later events are still handled but nobody is notified.
  listener_ = nullptr;
  credential_type_ = kNoCredentialType;
  ticket_.Clear();
  return TRUE;
}

// Returns the length even when out is null, so a caller can ask for the size first. Bytes are
// copied only when the length is at most 512.
DWORD CKTSSOEventConnectPoint::GetServiceTicketHttp(uint8_t* out) {
  if (out && web_ticket_length_ <= 512) std::memcpy(out, web_ticket_, web_ticket_length_);
  return web_ticket_length_;
}

// ---- events ----------------------------------------------------------------------------------

HRESULT CKTSSOEventConnectPoint::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                        UINT*) {
  // Any other DISPID, or no parameters, is acknowledged with S_OK and ignored.
  if (member != 0 || !params) return S_OK;
  if (params->cArgs != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  if (params->rgvarg[0].vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  OnEvent(params->rgvarg[0].pdispVal);
  return S_OK;
}

// When the event is not a bag, or has no readable code, the listener gets E_FAIL with code 0 and
// service 0.
HRESULT CKTSSOEventConnectPoint::OnEvent(IDispatch* event) {
  CLoginBag bag;
  LONG code = 0;
  if (!event || FAILED(event->QueryInterface(IID_ILoginDataBag, reinterpret_cast<void**>(bag.Receive()))) || !bag ||
      bag.GetInt(keys::kEventCode, &code) != S_OK) {
    if (listener_) listener_->OnSSONotify(E_FAIL, 0, 0);
    return E_FAIL;
  }
  DWORD service = 0;
  // A missing service id leaves 0, which matches neither our service nor the web-ticket one.
  bag.GetDWord(keys::kInServiceId, &service);
  switch (code) {
    case KORVA_RESULT_GET_TICKET_OK:
      OnTicketEvent(bag, service);
      break;
    case KORVA_RESULT_TICKET_UPDATED: {
      SSO_LINK_LOG(L"票据发生更新,service id=%lu", service);
      DWORD account = 0;
      bag.GetDWord(keys::kAccountUin, &account);
      // An update for another account returns right away, so the listener is not told about it.
      if (account != ticket_.account.account_number) return E_FAIL;
      if (service == service_id_) {
        if (control_) SendTicketRefresh();
      } else if (service == kWebTicketServiceId) {
        SSO_LINK_LOG(L"网络票据发生更新,m_bWebKeyRequired=%d,service id=%lu", web_key_required_, service);
        if (web_key_required_) SendTicketRefresh();
      }
      break;
    }
    // Both a list change and a timeout re-read the logged-in accounts.
    case KORVA_RESULT_LOGGED_LIST_CHANGED:
      SSO_LINK_LOG(L"PVA列表有更新,service id=%lu", service);
      GetLoggedAccountList();
      break;
    case KORVA_RESULT_TICKET_TIMED_OUT: {
      DWORD account = 0;
      bag.GetDWord(keys::kAccountUin, &account);
      SSO_LINK_LOG(L"UIN:%lu登录票据发生超时,service id=%lu", account, service);
      GetLoggedAccountList();
      break;
    }
    case KORVA_RESULT_INIT_FAILED:
      SSO_LINK_LOG(L"初始化控件失败,service id=%lu", service);
      break;
    case KORVA_RESULT_ERROR_RETURN_TO_LOGINUI:
      SSO_LINK_LOG(L"KORVA_RESULT_ERROR_RETURN_TO_LOGINUI servieid = %lu", service);
      // Both values are reset first, so a key missing from the event leaves 0 instead of the
      // previous error.
      last_error_type_ = 0;
      last_error_code_ = 0;
      bag.GetInt(keys::kErrorType, &last_error_type_);
      bag.GetDWord(keys::kErrorCode, &last_error_code_);
      break;
    case KORVA_RESULT_ERROR_MUST_EXIT:
      SSO_LINK_LOG(L"KORVA_RESULT_ERROR_MUST_EXIT，servieid = %lu", service);
      break;
    case KORVA_RESULT_UI_POPUP_NOTIFY:
      OnPopupEvent(bag, service);
      break;
    default:
      break;
  }
  // Reached for every event code, including unknown ones.
  if (listener_) listener_->OnSSONotify(S_OK, code, service);
  return S_OK;
}

// While a refresh is pending, the answer only replaces the ticket; the account details, the saved
// credential and the stored sign-on information are left untouched.
void CKTSSOEventConnectPoint::OnTicketEvent(const CLoginBag& event, DWORD service) {
  SSO_LINK_LOG(L"CKTSSOEventConnectPoint::KORVA_RESULT_GET_TICKET_OK,serviceid=%lu", service);
  if (service == service_id_) {
    if (!refresh_pending_) {
      UpdateCurrentAccount(event);
      SaveCreditalBuf(event);
      SaveSSOInfoWhenGetSTOK(event, ticket_.account.account_text, ticket_.account.account_number);
    }
    ReadTicket(event);
    logged_in_ = 1;
  } else if (service == kWebTicketServiceId) {
    SSO_LINK_LOG(L"CKTSSOEventConnectPoint::KORVA_RESULT_GET_TICKET_OK serviceid=%lu: 请求网络票据成功后，保存网络票据到类成员",
                 service);
    CLoginBag info;
    LoginBufferPtr buffer;
    std::vector<uint8_t> bytes;
    if (event.GetBag(keys::kServiceInfo, &info) == S_OK && info &&
        info.GetBuffer(keys::kServiceTicket, &buffer) == S_OK && ReadLoginBuffer(buffer.get(), &bytes)) {
      StoreWebTicket(bytes);
    }
    // Zeroed on every path, since a partial read may still have left bytes in the vector.
    SecureZeroMemory(bytes.data(), bytes.size());
  }
}

// Acts only on error popups. The don't-show flag is written into the event's own bag.
void CKTSSOEventConnectPoint::OnPopupEvent(const CLoginBag& event, DWORD service) {
  SSO_LINK_LOG(L"KORVA_RESULT_UI_POPUP_NOTIFY，servieid = %lu", service);
  LONG popup = 0;
  if (event.GetInt(keys::kPopupCode, &popup) != S_OK || popup != KORVA_UI_POPUP_ERROR_OCCUR) return;
  LONG error_type = 0;
  event.GetInt(keys::kErrorType, &error_type);
  SSO_LINK_LOG(L"KORVA_UI_POPUP_ERROR_OCCUR，nErrType = %d", error_type);
  // The windows show their own error line; the control's popup would be a second notice.
  if (service == kLumoServiceId && popup_allowed_ == 0) event.PutBool(keys::kPopupDontShow, 1);
  if (error_type == 1) event.PutBool(keys::kPopupDontShow, 1);
}

// Each field is updated only when its key is present with the right type; the others keep their
// earlier values.
void CKTSSOEventConnectPoint::UpdateCurrentAccount(const CLoginBag& event) {
  std::wstring text;
  if (event.GetString(keys::kInAccountValue, &text) == S_OK) {
    ticket_.account.SetAccountText(text.c_str());
    CopyCappedText(text, SSOAccountInfo::kTextCapacity, current_account_text_);
  }
  DWORD number = 0;
  if (event.GetDWord(keys::kAccountUin, &number) == S_OK) ticket_.account.account_number = number;
  BYTE type = 0;
  if (event.GetByte(keys::kAccountType, &type) == S_OK) {
    ticket_.account.account_type = type;
    current_account_type_ = type;
  }
  std::wstring nickname;
  if (event.GetString(keys::kNickName, &nickname) == S_OK) ticket_.account.SetNickname(nickname.c_str());
  // The application id is stamped on every update, so the ticket always carries the value set by
  // Initialize.
  ticket_.application = application_;
  SSO_LINK_LOG(L"Update account info. Account: %u, nickname: %s, login type: %u", ticket_.account.account_number,
               ticket_.account.nickname, ticket_.account.account_type);
}

void CKTSSOEventConnectPoint::ReadTicket(const CLoginBag& event) {
  CLoginBag info;
  // Without the service-info bag, the ticket, the key and the web ticket all stay as they were.
  if (event.GetBag(keys::kServiceInfo, &info) != S_OK || !info) return;
  std::vector<uint8_t> bytes;
  LoginBufferPtr buffer;
  if (info.GetBuffer(keys::kServiceTicket, &buffer) == S_OK && ReadLoginBuffer(buffer.get(), &bytes)) {
    // A ticket of more than 65535 bytes or none at all is refused and the previous one kept.
    ticket_.SetTicketBytes(bytes.data(), bytes.size());
  }
  SecureZeroMemory(bytes.data(), bytes.size());
  LoginBufferPtr key;
  // The key is copied only when the buffer holds exactly sizeof(service_key_) bytes; any other
  // size keeps the previous key.
  if (info.GetBuffer(keys::kServiceKey, &key) == S_OK && ReadLoginBuffer(key.get(), &bytes) &&
      bytes.size() == sizeof(service_key_)) {
    std::memcpy(service_key_, bytes.data(), sizeof(service_key_));
  }
  SecureZeroMemory(bytes.data(), bytes.size());
  // The web ticket is taken only when the link needs it and the event's allow flag is set.
  if (!web_key_required_) return;
  DWORD allowed = 0;
  if (info.GetBool(keys::kAllowWebTicket, &allowed) != S_OK || !allowed) return;
  LoginBufferPtr web;
  if (info.GetBuffer(keys::kWebServiceTicket, &web) == S_OK && ReadLoginBuffer(web.get(), &bytes)) {
    StoreWebTicket(bytes);
  }
  SecureZeroMemory(bytes.data(), bytes.size());
}

void CKTSSOEventConnectPoint::StoreWebTicket(const std::vector<uint8_t>& bytes) {
  // Cleared before the size check, so a ticket that is too large leaves length 0 instead of the
  // previous ticket.
  SecureZeroMemory(web_ticket_, sizeof(web_ticket_));
  web_ticket_length_ = 0;
  // Strictly less than the capacity, so a ticket of exactly kWebTicketCapacity bytes is refused.
  if (bytes.size() < kWebTicketCapacity) {
    if (!bytes.empty()) std::memcpy(web_ticket_, bytes.data(), bytes.size());
    web_ticket_length_ = static_cast<DWORD>(bytes.size());
  }
}

void CKTSSOEventConnectPoint::SendTicketRefresh() {
  if (!control_) return;
  wchar_t account[51] = {};
  // The account number is written in decimal: 123456 becomes L"123456". Even the largest DWORD is
  // 10 digits, well within the 50 characters written, and the zeroed array supplies the
  // terminator.
  _snwprintf(account, 50, L"%u", ticket_.account.account_number);
  SSO_LINK_LOG(L"更新票据");
  // A refresh hands the account over as a plain wide string.
  if (control_->RequestTicket(account, kCredentialQuickLogin, nullptr, nullptr) == S_OK) {
    // Marks the next ticket answer as a refresh. This is set only when the request was accepted.
    refresh_pending_ = 1;
    SSO_LINK_LOG(L"发送票据更新请求成功");
  } else {
    SSO_LINK_LOG(L"发送票据更新请求失败");
  }
}

// ---- IUnknown and IDispatch ------------------------------------------------------------------

HRESULT CKTSSOEventConnectPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown and IDispatch give the same pointer, as COM identity needs; the login-control
  // interfaces are not offered.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CKTSSOEventConnectPoint::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CKTSSOEventConnectPoint::Release() {
  // The object is a member of its owner, who destroys it; the count only tracks the control's
  // hold on the sink and never deletes.
  const LONG remaining = InterlockedDecrement(&references_);
  // Clamped at 0 so an extra Release cannot produce a huge unsigned count.
  return static_cast<ULONG>(remaining < 0 ? 0 : remaining);
}

// No type information is offered; the control calls Invoke with DISPID 0 directly.
HRESULT CKTSSOEventConnectPoint::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}

HRESULT CKTSSOEventConnectPoint::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CKTSSOEventConnectPoint::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

}  // namespace KTSSO
