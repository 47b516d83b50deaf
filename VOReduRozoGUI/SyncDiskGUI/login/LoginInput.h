#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozoGUI/xu/Element.h"
#include "services/safeedit/SafeEditLoader.h"
#include "services/sso/SSOLoginInfo.h"  // AccountNumberOf

namespace KTSSO {
class CKTSSOEventConnectPoint;
}

// What the login window and the wizard's bind page share of signing in with a typed password:
// the secure password edit laid over a placeholder element of the layout, the caps-lock tip,
// the focus rules of the input panel's messages, the checks and the password request, what
// every failed login makes the sign-on layer forget, and the network-error question.
//
// The password never leaves the secure edit except as the 16-byte block that goes straight into
// the ticket request; the block is wiped here afterwards and nothing of it is logged.
//
// GUI thread only. One object per window or page, which owns it; the elements are the owner's.
class CLoginInput : public IZRSafeEditSink {
 public:
  // What a password request came to.
  enum RequestOutcome {
    kRequestNoNetwork,   // no network: a login result "network error" was posted for the owner
    kRequestNoAccount,   // no account typed: the tip is shown at the account element
    kRequestNoPassword,  // no password typed (or no edit): the tip is shown at the placeholder
    kRequestRefused,     // the sign-on layer did not take the request
    kRequestSent,        // the outcome arrives later as bus message 343
  };

  CLoginInput() = default;
  ~CLoginInput();
  CLoginInput(const CLoginInput&) = delete;
  CLoginInput& operator=(const CLoginInput&) = delete;

  // Lays the secure edit over `placeholder` (its rectangle in its window, shrunk by 5 left,
  // 5 top, 2 right and 5 bottom) as a child of that window, with this object as its sink; tips
  // are shown in the window of `root` (the owner's root element). True when the edit exists (a
  // failure has shown its message box).
  bool CreateEdit(xu::Element* root, xu::Element* placeholder);
  // Destroys and unloads the edit; tips are no longer shown.
  void DestroyEdit();

  bool HasEdit() const { return holder_.edit != nullptr && edit_window_ != nullptr; }
  HWND EditWindow() const { return edit_window_; }
  // Shown and hidden with its part of the page.
  bool IsEditShown() const { return outer_window_ && IsWindowVisible(outer_window_); }
  // Characters typed into the edit (0 without one).
  int PasswordLength() const { return HasEdit() ? holder_.edit->GetTextLength() : 0; }
  void FocusEdit();
  void ClearEdit();
  void EnableEdit(bool enabled);
  void ShowEdit(bool visible);

  // The password request of the window's login button: the network test (none: posts message
  // 343 with EmLoginNetError and stops), the popup-allowed flag of the sign-on layer set to 0,
  // the account (empty: tip "INPUT_NUM_TIP" at `account_element`), the password (empty: tip
  // "INPUT_PSW_TIP" at the placeholder), the login statistics' start, then RequestST with the
  // account and the password block.
  RequestOutcome RequestWithPassword(const std::wstring& account, xu::Element* account_element);

  // The input panel's messages: 105 from the placeholder with its flag set focuses the edit;
  // 1003 from the placeholder focuses the edit (flag set) or redraws the placeholder (flag
  // clear), and any 1003 hides `error_line` and `apply_tip`. Always 0: the message goes on.
  int OnInputPanelMessage(xu::Element* source, const xu::Message& message, xu::Element* error_line,
                          xu::Element* apply_tip);

  // IZRSafeEditSink: on focus (2) and key (7) notices, the tip "INPUT_CAPS_LOCK_OPEN" at the
  // placeholder while Caps Lock is toggled on.
  void OnSafeEditEvent(int code, WPARAM wparam, LPARAM lparam) override;

 private:
  void ShowTip(const wchar_t* key, xu::Element* anchor);

  SafeEditHolder holder_;
  HWND edit_window_ = nullptr;   // where the password is typed
  HWND outer_window_ = nullptr;  // the edit's window that is a child of the owner's window
  tessel::Ref<xu::Element> root_;
  tessel::Ref<xu::Element> placeholder_;
};

// The sign-on link of the settings controller once sign-on is initialised, else null.
KTSSO::CKTSSOEventConnectPoint* SignOnLink();
// The same after one attempt to initialise sign-on (the controller's GetSSO), as a window does
// when it opens; a failed attempt has shown its message box.
KTSSO::CKTSSOEventConnectPoint* InitSignOnLink();

// What every failed login (other than a wrong password) makes the sign-on layer forget: the
// remembered password of `account_number` and the login account.
void ForgetFailedLogin(uint32_t account_number);

// The network-error question over `parent`'s window: "NETERROR_TITLE" and "NETERROR_DESP" with
// the buttons Retry (0) and Cancel (1). True when the user chose Retry.
bool AskRetryAfterNetworkError(xu::Element* parent);

// The sign-on web pages the windows link to.
extern const wchar_t kSignUpPage[];          // "/Lumo_zczh"
extern const wchar_t kForgetPasswordPage[];  // "/Lumo_zhmm"
extern const wchar_t kApplyPage[];           // "/Lumo_sqzg"
