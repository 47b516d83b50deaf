/*
 * Lays a secure password edit over a placeholder element and makes the password request around it.
 * CreateEdit finds the placeholder's window, creates the edit there, makes this object its sink
 * and finds the edit's outermost own window below the owner's window; ShowEdit and EnableEdit act
 * on that window. RequestWithPassword checks the network, the account and the typed password, in
 * that order, before it passes the account and a 16-byte block to the sign-on link.
 * OnInputPanelMessage moves focus from the placeholder to the edit, and OnSafeEditEvent shows the
 * caps-lock tip.
 */
#include "VOReduRozoGUI/SyncDiskGUI/login/LoginInput.h"

#include "Util/NetworkState.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "framework/ZRMsg.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/SSOMessages.h"

const wchar_t kSignUpPage[] = L"/Lumo_zczh";
const wchar_t kForgetPasswordPage[] = L"/Lumo_zhmm";
const wchar_t kApplyPage[] = L"/Lumo_sqzg";

CLoginInput::~CLoginInput() { DestroyEdit(); }

bool CLoginInput::CreateEdit(xu::Element* root, xu::Element* placeholder) {
  // Any earlier edit is destroyed first, so a second call replaces it and never leaves two.
  DestroyEdit();
  xu::Window* owner = placeholder ? placeholder->OwnerWindow() : nullptr;
  HWND window = owner ? owner->OwnHandle() : nullptr;
  // Without a window the call fails before root_ and placeholder_ are stored, so the object stays
  // as DestroyEdit left it.
  if (!window) return false;
  root_ = root;
  placeholder_ = placeholder;
  // The edit covers the whole placeholder: its own frame is the field's only box (inside the
  // placeholder's border it showed as a box within a box).
  const RECT rect = placeholder->GetRectInWindow();
  if (!CreateSafeEdit(&holder_, rect, window) || !holder_.edit) return false;
  holder_.edit->SetSink(this);
  edit_window_ = holder_.edit->GetWindow();
  // The typing field may sit inside windows of the edit's own (its frame): those shown, hidden
  // and raised are the edit's window on ours.
  outer_window_ = edit_window_;
  // Climbs parents until it reaches the one whose parent is the owner's window. An edit inside a
  // frame that is a child of the owner gives the frame; an edit that is itself a direct child
  // gives the edit.
  while (outer_window_ && GetParent(outer_window_) && GetParent(outer_window_) != window) {
    outer_window_ = GetParent(outer_window_);
  }
  // The edit lies over the placeholder and the panels around it, which are its siblings.
  if (outer_window_) SetWindowPos(outer_window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return HasEdit();
}

void CLoginInput::DestroyEdit() {
  // The sink is cleared before the release, so no notice reaches this object while the edit is
  // being torn down.
  if (holder_.edit) holder_.edit->SetSink(nullptr);
  ReleaseSafeEdit(&holder_);
  edit_window_ = nullptr;
  outer_window_ = nullptr;
  placeholder_ = nullptr;
  root_ = nullptr;
}

void CLoginInput::FocusEdit() {
  if (HasEdit()) holder_.edit->SetFocus();
}

void CLoginInput::ClearEdit() {
  if (HasEdit()) holder_.edit->Clear();
}

void CLoginInput::EnableEdit(bool enabled) {
  // The outer window is toggled separately only when it differs from the edit's window, so the
  // same window is not set twice.
  if (outer_window_ && outer_window_ != edit_window_) EnableWindow(outer_window_, enabled ? TRUE : FALSE);
  if (edit_window_) EnableWindow(edit_window_, enabled ? TRUE : FALSE);
}

void CLoginInput::ShowEdit(bool visible) {
  // SW_SHOWNA shows the field without activating it, so showing it never takes activation from the
  // window.
  if (outer_window_) ShowWindow(outer_window_, visible ? SW_SHOWNA : SW_HIDE);
}

void CLoginInput::ShowTip(const wchar_t* key, xu::Element* anchor) {
  TrayWindows()->ShowBubbleTip(root_.get(), LoadPlatformText(key), anchor);
}

CLoginInput::RequestOutcome CLoginInput::RequestWithPassword(const std::wstring& account, xu::Element* account_element) {
  if (!IsNetworkConnected()) {
    // Returns before the sign-on link is touched; the owner learns of the failure from the posted
    // login result.
    PostZRMsg(EVT_LOGIN_RESULT, EmLoginNetError);
    return kRequestNoNetwork;
  }
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  // The popup flag is cleared before the account and password checks, so it is cleared even when
  // the request stops at one of them.
  if (link) link->set_popup_allowed(0);
  if (account.empty()) {
    ShowTip(L"INPUT_NUM_TIP", account_element);
    return kRequestNoAccount;
  }
  if (!HasEdit() || holder_.edit->GetTextLength() == 0) {
    ShowTip(L"INPUT_PSW_TIP", placeholder_.get());
    return kRequestNoPassword;
  }
  // The block starts zeroed, the edit fills it, and SecureZeroMemory wipes it on both the sent and
  // the refused path; unlike a plain memset, that call is not removed by the optimiser.
  uint8_t block[16] = {};
  holder_.edit->GetPasswordBlock(block);
  // The login start is recorded before the request, even when the link is null and the outcome is
  // kRequestRefused.
  SyncDiskSetting().MarkLoginStart(AccountNumberOf(account));
  const bool sent = link && link->RequestST(account.c_str(), block);
  SecureZeroMemory(block, sizeof(block));
  return sent ? kRequestSent : kRequestRefused;
}

int CLoginInput::OnInputPanelMessage(xu::Element* source, const xu::Message& message, xu::Element* error_line,
                                     xu::Element* apply_tip) {
  // Only messages from the placeholder move the focus; a null source never matches.
  const bool from_placeholder = source != nullptr && source == placeholder_.get();
  if (message.id == xu::kMessageFocusSet) {
    if (from_placeholder && message.flag) FocusEdit();
  } else if (message.id == xu::kMessageFocusChanged) {
    if (from_placeholder) {
      if (message.flag) {
        FocusEdit();
      } else {
        placeholder_->Invalidate();
      }
    }
    // A focus change from any source in the panel hides the error line and the apply tip.
    if (error_line) error_line->Show(false);
    if (apply_tip) apply_tip->Show(false);
  }
  return 0;
}

void CLoginInput::OnSafeEditEvent(int code, WPARAM wparam, LPARAM lparam) {
  (void)wparam;
  (void)lparam;
  // Only focus and key notices are acted on; every other code returns at once.
  if (code != kSafeEditGotFocus && code != kSafeEditKeyDown) return;
  // The low-order bit of GetKeyState is the toggle state, so the tip reappears on each focus or
  // key notice while Caps Lock is on.
  if ((GetKeyState(VK_CAPITAL) & 0xFF) == 1) ShowTip(L"INPUT_CAPS_LOCK_OPEN", placeholder_.get());
}

KTSSO::CKTSSOEventConnectPoint* SignOnLink() {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  // Gives null until sign-on is initialised and makes no attempt to initialise it.
  return controller.sso_initialized() ? controller.GetSSO() : nullptr;
}

KTSSO::CKTSSOEventConnectPoint* InitSignOnLink() {
  // GetSSO's result is ignored and the link is read again through SignOnLink, so the return is
  // null unless initialisation took effect.
  SyncDiskSetting().GetSSO();
  return SignOnLink();
}

void ForgetFailedLogin(uint32_t account_number) {
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  // Without a link nothing is forgotten.
  if (!link) return;
  link->RemoveSavedAccountPsw(account_number);
  link->ClearLoginAccount();
}

bool AskRetryAfterNetworkError(xu::Element* parent) {
  const std::vector<MsgBoxButton> buttons = {{0, LoadPlatformText(L"NETERROR_BTN_RETRY")},
                                             {1, LoadPlatformText(L"CANCEL")}};
  return TrayWindows()->AskMessageBox(parent, LoadPlatformText(L"MSGBOX_CAPTION"), LoadPlatformText(L"NETERROR_TITLE"),
                                      LoadPlatformText(L"NETERROR_DESP"), buttons) == 0;
}
