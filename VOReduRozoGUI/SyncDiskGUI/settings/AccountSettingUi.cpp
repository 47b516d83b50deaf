/*
 * Drives the settings window's Account page. Attach finds the two views and two buttons under the
 * page's element, shows the view for the controller's login state, then hooks up the buttons.
 * Refresh is the one place that turns the login state into visibility and account text, and
 * OnLogout calls it again after logging out so the page shows the new state. OnLogout asks a
 * two-button question and acts only on the logout answer. OnLogin posts a close to the settings
 * window before asking the controller for the login window. Detach drops the handlers and element
 * references before the base class lets go of the root.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/AccountSettingUi.h"

#include <cwchar>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ShortAccountName.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

namespace {

// The question's buttons.
const int32_t kLogoutButton = 0;
// These ids come back from AskMessageBox; any answer other than kLogoutButton, including -1, is
// treated as cancel.
const int32_t kCancelButton = 1;

}  // namespace

BOOL CAccountSettingUi::Attach(xu::Element* element) {
  CXUUiBase::Attach(element);
  FindChildAs(root_.get(), L"BindedAccountPage", &bound_view_);
  FindChildAs(root_.get(), L"NoBindedAccountPage", &unbound_view_);
  FindChildAs(root_.get(), L"BtnLogout", &logout_);
  FindChildAs(root_.get(), L"StcAccount", &account_);
  FindChildAs(root_.get(), L"LoginBinded", &login_);
  Refresh();
  AddHandler(logout_.get(), xu::kEventButtonClick, &CAccountSettingUi::OnLogout);
  AddHandler(login_.get(), xu::kEventButtonClick, &CAccountSettingUi::OnLogin);
  return 1;
}

BOOL CAccountSettingUi::Detach() {
  RemoveAllHandlers();
  bound_view_ = nullptr;
  unbound_view_ = nullptr;
  logout_ = nullptr;
  account_ = nullptr;
  login_ = nullptr;
  return CXUUiBase::Detach();
}

void CAccountSettingUi::Refresh() {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const uint32_t state = controller.login_state();
  // Only syncing and signing in count as bound, so signed in but not yet syncing shows the unbound
  // view, just as signed out does.
  const bool bound = state == kGuiSyncing || state == kGuiSigningIn;
  if (bound_view_) bound_view_->Show(bound);
  if (unbound_view_) unbound_view_->Show(!bound);
  if (bound && account_) account_->SetText(controller.GetDisplayName());
}

void CAccountSettingUi::OnLogout(xu::Event&) {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const std::vector<MsgBoxButton> buttons = {{kLogoutButton, LoadPlatformText(L"OK")},
                                             {kCancelButton, LoadPlatformText(L"CANCEL")}};
  // The name goes into the text as a value, never read as a format.
  const std::wstring title =
      tessel::WNStringBundle::Format(LoadPlatformText(L"MSGBOX_LOGOUT_TITLE"), {ShortAccountName(controller.UserName())});
  const int answer = TrayWindows()->AskMessageBox(root_.get(), LoadPlatformText(L"MSGBOX_CAPTION"), title,
                                                  LoadPlatformText(L"MSGBOX_LOGOUT_DESP"), buttons);
  if (answer != kLogoutButton) return;
  // Read before Logout, which may change the current record.
  const uint32_t account = static_cast<uint32_t>(wcstoul(controller.VUNumber(), nullptr, 10));
  controller.Logout();
  // The saved password goes too, so the next start does not sign in by itself.
  controller.RemoveSavedAccountPsw(account);
  Refresh();
}

void CAccountSettingUi::OnLogin(xu::Event&) {
  // The settings window closes first: the login window takes over.
  if (HWND window = root_ ? root_->WindowHandle() : nullptr) {
    // The close is posted, not sent, so the settings window goes away after this handler returns
    // instead of under it.
    PostMessageW(GetAncestor(window, GA_ROOT), WM_CLOSE, 0, 0);
  }
  SyncDiskSetting().ShowLoginWnd(0);
}
