#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Util/ComPtr.h"
#include "services/sso/IKTSSONotify.h"
#include "services/sso/KTSSOTicket.h"
#include "services/sso/LoginBag.h"
#include "services/sso/LoginControlInterfaces.h"
#include "services/sso/LoginControlSource.h"

namespace KTSSO {

// Proxy settings handed to the login control with every request; only an HTTP proxy (type 3)
// with a host and a port is passed on. Empty (type 0) until its owner fills it.
struct SSOProxySettings {
  uint32_t type = 0;
  wchar_t host[4101] = {};
  uint16_t port = 0;
  wchar_t user_name[33] = {};
  wchar_t password[33] = {};
  wchar_t domain[257] = {};
};

// The program's link to the login control of the suite's sign-on component: it creates the
// control in a child window of the caller's window, initialises it for this program's service,
// sends it the ticket requests, receives its events through IDispatch::Invoke, keeps the ticket
// and the saved and logged-in accounts, and tells one listener (the sign-on wrapper) of every
// event.
//
// One object lives inside the sign-on wrapper for the program's whole run; it is not reference
// counted into existence: AddRef and Release only count the control's hold on the sink, and the
// owner destroys the object. GUI thread only: the control raises its events on the thread that
// created it, and every operation is called from GUI handlers.
//
// Calling order: construct -> Initialize -> requests -> ClearLoginAccount -> Uninitialize ->
// destroy.
class CKTSSOEventConnectPoint : public IDispatch {
 public:
  CKTSSOEventConnectPoint();
  virtual ~CKTSSOEventConnectPoint();
  CKTSSOEventConnectPoint(const CKTSSOEventConnectPoint&) = delete;
  CKTSSOEventConnectPoint& operator=(const CKTSSOEventConnectPoint&) = delete;

  // Sets this program's service values, stores the window (it hosts the control and owns every
  // message box) and the listener, then creates and initialises the control and loads the
  // saved-account list. FALSE when a window or listener is missing or a step fails (a creation
  // failure shows its numbered message box). A second call finds the control made.
  BOOL Initialize(HWND parent, IKTSSONotify* listener);

  // Ticket requests. TRUE when the control took the request (the outcome arrives as an event);
  // FALSE without a control, before initialisation, or when the control refuses.
  // Login with a typed password: the 16-byte block of the secure password edit, which is
  // zeroed in the caller's buffer whatever happens.
  BOOL RequestST(const wchar_t* account, uint8_t password_block[16]);
  // Quick login of an account already logged in on the machine (the wizard's bind page); the
  // account may be null.
  BOOL RequestSTForBind(const wchar_t* account);
  // Login with the credential saved for the account.
  BOOL RequestSTByConfig(const wchar_t* account);

  // Logs the current account out in the control and forgets the ticket.
  void ClearLoginAccount();
  // Detaches the sink, releases the control, forgets the listener and the ticket. Always TRUE.
  BOOL Uninitialize();

  // Copies the web ticket into `out` (512 bytes) when it is at most 512 bytes long; returns the
  // stored length in any case.
  DWORD GetServiceTicketHttp(uint8_t* out);

  // Saved accounts (kept by the control, one list for this service).
  // Appends every valid saved entry, in the control's order (most recent first). TRUE.
  BOOL GetSavedAccountList(std::vector<SSOSavedAccountInfo>* accounts);
  // Removes the account's entry and saves the list.
  BOOL RemoveSavedAccount(uint32_t account_number);
  // Forgets the remembered password of the account's entry and saves the list.
  BOOL RemoveSavedAccountPsw(uint32_t account_number);
  // Refills logged_accounts() with the accounts logged in on the machine.
  void GetLoggedAccountList();
  // Looks the account text up among the saved entries (exact, case-sensitive) and takes its
  // remembered credential. TRUE when an entry matched; *found is whether it holds a usable
  // remembered credential.
  BOOL FindAppConfig(const wchar_t* account, BOOL* found);

  // What the windows and the wrapper read.
  const KT_VUTICKET& current_ticket() const { return ticket_; }
  KT_VUTICKET* mutable_current_ticket() { return &ticket_; }
  const std::vector<SSOAccountInfo>& logged_accounts() const { return logged_accounts_; }
  DWORD service_id() const { return service_id_; }
  bool logged_in() const { return logged_in_ != 0; }
  bool initialized() const { return initialized_ != 0; }
  bool refresh_pending() const { return refresh_pending_ != 0; }
  void clear_refresh_pending() { refresh_pending_ = 0; }
  // The login window and the bind page set it to 0 before each request.
  void set_popup_allowed(uint32_t allowed) { popup_allowed_ = allowed; }
  SSOProxySettings* proxy_settings() { return &proxy_; }
  LONG last_error_type() const { return last_error_type_; }
  DWORD last_error_code() const { return last_error_code_; }
  const uint8_t* service_key() const { return service_key_; }
  const wchar_t* found_account_text() const { return found_account_text_; }
  // Length of the server's credential kept from the last ticket event (0: none, or too long).
  DWORD credential_length() const { return credential_length_; }

  // Test seam: where the control comes from (default: HostedLoginControlSource()).
  void SetControlSourceForTesting(ILoginControlSource* source) { control_source_ = source; }

  // IUnknown: IUnknown and IDispatch only.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: no type information; Invoke is the event entry.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

 private:
  static const size_t kWebTicketCapacity = 1024;
  static const size_t kCredentialCapacity = 512;

  bool CreateControl();
  bool InitControl();
  // Lets go of the control (its event sink first) and destroys its host window.
  void ReleaseControl();
  bool LoadSavedAccountList();
  bool AddProxy(CLoginBag* request);
  bool SendRequest(const wchar_t* account, DWORD credential_kind, ILoginBuffer* credential);

  // The event handler behind Invoke.
  HRESULT OnEvent(IDispatch* event);
  void OnTicketEvent(const CLoginBag& event, DWORD service_id);
  void OnPopupEvent(const CLoginBag& event, DWORD service_id);
  void UpdateCurrentAccount(const CLoginBag& event);
  void ReadTicket(const CLoginBag& event);
  void SendTicketRefresh();
  void StoreWebTicket(const std::vector<uint8_t>& bytes);

  // Saved accounts.
  BOOL SaveSSOInfoWhenGetSTOK(const CLoginBag& event, const wchar_t* account, uint32_t account_number);
  void SaveCreditalBuf(const CLoginBag& event);
  // Index of the saved entry of an account number, or -1.
  long FindSavedEntry(uint32_t account_number);
  bool SaveSavedList();
  void ReleaseSavedCredential();

  HWND parent_ = nullptr;
  DWORD service_id_;
  DWORD service_pl_;
  DWORD application_;
  BYTE credential_type_;
  HWND host_window_ = nullptr;
  utils::TComPtr<ILoginControl> control_;
  IKTSSONotify* listener_ = nullptr;
  KT_VUTICKET ticket_;
  uint8_t service_key_[16] = {};
  uint32_t initialized_ = 0;
  uint32_t logged_in_ = 0;
  uint32_t popup_allowed_ = 0;
  BYTE current_account_type_ = 0;
  wchar_t current_account_text_[SSOAccountInfo::kTextCapacity] = {};
  uint32_t remember_password_ = 0;
  LoginListPtr saved_list_;
  LoginBufferPtr saved_credential_;
  wchar_t found_account_text_[SSOAccountInfo::kTextCapacity] = {};
  SSOProxySettings proxy_;
  uint8_t web_ticket_[kWebTicketCapacity] = {};
  DWORD web_ticket_length_ = 0;
  uint32_t web_key_required_ = 0;
  uint8_t credential_[kCredentialCapacity] = {};
  DWORD credential_length_ = 0;
  volatile LONG references_ = 0;
  uint8_t refresh_pending_ = 0;
  LONG last_error_type_ = 0;
  DWORD last_error_code_ = 0;
  std::vector<SSOAccountInfo> logged_accounts_;
  ILoginControlSource* control_source_;
};

}  // namespace KTSSO
