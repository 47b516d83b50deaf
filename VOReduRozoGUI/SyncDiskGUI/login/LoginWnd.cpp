/*
 * Implements the login window and its flow. On creation it binds the layout's named elements, sets
 * up the sign-on link, fills the account box from the saved accounts, wires element handlers and
 * subscribes to EVT_LOGIN_RESULT on the message bus. A login click hands the account and password
 * to input_, which decides whether a request goes out. While the request is pending the frame and
 * edit are disabled, and OnLoginResult re-enables them and branches on the result code. OnEnd
 * undoes what OnCreated attached, and the destructor repeats the listener, edit and element
 * teardown.
 */
#include "VOReduRozoGUI/SyncDiskGUI/login/LoginWnd.h"

#include "Util/Browser.h"
#include "Util/CoreLog.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "framework/ZRMsg.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/SSOMessages.h"

const wchar_t kLoginWndLayout[] = L"platformxtml:VOReduRozoTrayMenu.xml|LoginWnd";

namespace {

const uint32_t kLogModule = 34;

}  // namespace

CLoginWnd::CLoginWnd() {
  // The listener is made once per object; its callback is set only when an input panel is found,
  // and is cleared again in OnEnd and the destructor.
  input_listener_ = CXUMessageListener<CLoginWnd>::Create(this);
}

CLoginWnd::~CLoginWnd() {
  // The callback is cleared before the edit and elements go, so the listener keeps no route back
  // into this object.
  input_listener_->SetCallback(nullptr);
  saved_.clear();
  input_.DestroyEdit();
  ReleaseElements();
}

// Also called from OnCreated, so a new opening never starts with elements left from the previous
// window.
void CLoginWnd::ReleaseElements() {
  btn_login_ = nullptr;
  cancel_ = nullptr;
  id_ = nullptr;
  psw_ = nullptr;
  sign_up_ = nullptr;
  forget_password_ = nullptr;
  face_ = nullptr;
  frame_ = nullptr;
  stc_wrong_ = nullptr;
  apply_tip_ = nullptr;
  apply_ = nullptr;
  input_panel_ = nullptr;
}

BOOL CLoginWnd::OnCreated() {
  if (!CXUWindow::OnCreated()) return FALSE;
  // Each opening starts as closed; only the success and failure branches of OnLoginResult change
  // it.
  outcome_ = kOutcomeClosed;
  ReleaseElements();
  xu::Element* root = window_.get();
  // FindChildAs leaves a member null when its name is missing, which is why later uses test the
  // members first.
  FindChildAs(root, L"BtnLogin", &btn_login_);
  FindChildAs(root, L"Cancel", &cancel_);
  FindChildAs(root, L"ID", &id_);
  FindChildAs(root, L"PSW", &psw_);
  FindChildAs(root, L"SignUp", &sign_up_);
  FindChildAs(root, L"ForgetPassword", &forget_password_);
  FindChildAs(root, L"Face", &face_);
  FindChildAs(root, L"Frame", &frame_);
  FindChildAs(root, L"StcWrong", &stc_wrong_);
  FindChildAs(root, L"ApplyTip", &apply_tip_);
  FindChildAs(root, L"Apply", &apply_);
  if (face_) face_->SetImage(kDefaultFacePicture);
  // Sign-on is tried once per opening: a failure shows its message box.
  KTSSO::CKTSSOEventConnectPoint* link = InitSignOnLink();
  // Runs after the sign-on link is set up, because the saved accounts are read through
  // SignOnLink(); with no link the box stays empty.
  LoadSavedAccounts();

  AddHandler(btn_login_.get(), xu::kEventButtonClick, &CLoginWnd::OnLoginClick);
  AddHandler(cancel_.get(), xu::kEventButtonClick, &CLoginWnd::OnCancelClick);
  AddHandler(forget_password_.get(), xu::kEventClick, &CLoginWnd::OnForgetPasswordClick);
  AddHandler(sign_up_.get(), xu::kEventClick, &CLoginWnd::OnSignUpClick);
  AddHandler(id_.get(), xu::kEventComboChanged, &CLoginWnd::OnAccountChanged);
  AddHandler(id_.get(), xu::kEventComboDropDown, &CLoginWnd::OnAccountDropDown);
  AddHandler(id_.get(), xu::kEventComboItemDeleted, &CLoginWnd::OnAccountDeleted);
  AddHandler(apply_.get(), xu::kEventClick, &CLoginWnd::OnApplyClick);

  if (root->WindowHandle()) {
    if (!link) {
      // Without sign-on there is nothing to type a password for: the window can only be closed.
      if (psw_) psw_->Enable(false);
      // This early return also skips the bus subscription and the initial focus, so no login
      // result is ever handled.
      return TRUE;
    }
    // Without the secure edit the placeholder is no place to type a password.
    if (!input_.CreateEdit(root, psw_.get()) && psw_) psw_->Enable(false);
    // The panel's messages are relayed to input_ together with the error line and the apply tip.
    if (FindChildAs(root, L"InputPanel", &input_panel_)) {
      input_listener_->SetCallback(&CLoginWnd::OnInputPanelMessage);
      input_listener_token_ = input_listener_->AttachTo(input_panel_.get());
    }
  }

  IZRMsg* bus = nullptr;
  if (GetZRMsg(&bus) == S_OK && bus) {
    // subscribed_ records whether the handler was added, so OnEnd removes it only in that case.
    subscribed_ = bus->AddContextHandler(this, EVT_LOGIN_RESULT, &CLoginWnd::OnBusMessage) == S_OK;
    bus->Release();
  }

  // With saved accounts, selecting the first puts its text in the box and focus goes to the
  // password edit; otherwise the account box gets the focus.
  if (id_ && id_->ItemCount() > 0) {
    id_->Select(0);
    input_.FocusEdit();
  } else if (id_) {
    SetFocus(id_->OwnHandle());
  }
  return TRUE;
}

void CLoginWnd::OnEnd(xu::Event& event) {
  (void)event;
  if (subscribed_) {
    IZRMsg* bus = nullptr;
    if (GetZRMsg(&bus) == S_OK && bus) {
      bus->RemoveContextHandler(this, EVT_LOGIN_RESULT, &CLoginWnd::OnBusMessage);
      bus->Release();
    }
    subscribed_ = false;
  }
  input_listener_->SetCallback(nullptr);
  // A token of 0 means nothing was attached.
  if (input_panel_ && input_listener_token_) input_panel_->RemoveMessageListener(input_listener_token_);
  input_listener_token_ = 0;
  RemoveAllHandlers();
  input_.DestroyEdit();
  ReleaseElements();
}

void CLoginWnd::OnBusMessage(void* context, DWORD message, LPARAM param) {
  // context is the window passed to AddContextHandler, and param carries the result code.
  if (message == EVT_LOGIN_RESULT) static_cast<CLoginWnd*>(context)->OnLoginResult(static_cast<uint32_t>(param));
}

void CLoginWnd::LoadSavedAccounts() {
  // The box and saved_ are rebuilt together from the sign-on store on each load.
  if (id_) id_->RemoveAll();
  saved_.clear();
  if (KTSSO::CKTSSOEventConnectPoint* link = SignOnLink()) link->GetSavedAccountList(&saved_);
  if (!id_) return;
  // Rows are matched back to saved_ by their text through FindSavedAccount, not by their position.
  for (const SSOSavedAccountInfo& saved : saved_) {
    Ref<xu::ComboItem> item = xu::CreateObjectAs<xu::ComboItem>(xu::CLSID_XUComboItem, xu::CLSID_XUComboItem);
    if (!item) continue;
    item->SetText(saved.account.account_text);
    item->SetDeletable(true);
    // The row's face is an image object of its own, made by the list items' image class.
    Ref<xu::Element> face = xu::CreateObjectAs<xu::Element>(xu::CLSID_XUItemImage, xu::CLSID_XUItemImage);
    if (face) {
      // The picture is named by the account number's decimal text, e.g. 10001 gives "10001".
      face->SetImage(FacePicture(std::to_wstring(saved.account.account_number)));
      item->AttachImage(face.get());
    }
    id_->AddItem(item.get());
  }
}

// Linear scan; when two accounts share a text, the first one wins.
int CLoginWnd::FindSavedAccount(const std::wstring& text) const {
  for (size_t i = 0; i < saved_.size(); ++i) {
    if (text == saved_[i].account.account_text) return static_cast<int>(i);
  }
  return -1;
}

std::wstring CLoginWnd::FacePicture(const std::wstring& name) {
  // An empty box names no account here, not the signed-in one as it does for the controller.
  return name.empty() ? std::wstring(kDefaultFacePicture) : SyncDiskSetting().FacePictureOrDefault(name);
}

uint32_t CLoginWnd::CurrentAccountNumber() const {
  const std::wstring text = id_ ? id_->GetText() : std::wstring();
  const int index = FindSavedAccount(text);
  // Example: "lumo_user" saved under 10003 yields 10003; text that matches no saved account goes
  // through AccountNumberOf.
  return index >= 0 ? saved_[static_cast<size_t>(index)].account.account_number : AccountNumberOf(text);
}

void CLoginWnd::OnAccountChanged(xu::Event& event) {
  (void)event;
  if (!id_ || !face_) return;
  const std::wstring text = id_->GetText();
  const int index = FindSavedAccount(text);
  // A saved account's text is swapped for its number, while other text names the picture itself,
  // e.g. typing "10002" looks for the picture "10002".
  face_->SetImage(FacePicture(index >= 0 ? std::to_wstring(saved_[static_cast<size_t>(index)].account.account_number)
                                         : text));
}

void CLoginWnd::OnAccountDropDown(xu::Event& event) {
  (void)event;
  // The list opens at its first entry.
  if (id_) id_->SetListTopIndex(0);
}

void CLoginWnd::OnAccountDeleted(xu::Event& event) {
  auto* item = event.GetProperty(L"pItem").AsObjectOf<xu::ComboItem>();
  if (!item) return;
  const int index = FindSavedAccount(item->GetText());
  // An entry that matches no saved account only leaves the box; saved_ and the sign-on store are
  // untouched.
  if (index < 0) return;
  if (KTSSO::CKTSSOEventConnectPoint* link = SignOnLink()) {
    link->RemoveSavedAccount(saved_[static_cast<size_t>(index)].account.account_number);
  }
  // Erased after the store removal so that saved_ keeps mirroring the store.
  saved_.erase(saved_.begin() + index);
}

void CLoginWnd::OnLoginClick(xu::Event& event) {
  (void)event;
  const std::wstring account = id_ ? id_->GetText() : std::wstring();
  // When input_ refuses, such as for a missing account or password that shows a tip instead, the
  // inputs stay enabled and nothing waits.
  if (input_.RequestWithPassword(account, id_.get()) != CLoginInput::kRequestSent) return;
  // Logging in: the inputs wait for the result.
  if (stc_wrong_) stc_wrong_->Show(false);
  if (apply_tip_) apply_tip_->Show(false);
  if (frame_) frame_->Enable(false);
  input_.EnableEdit(false);
}

// Every result starts from this look: error line and tip hidden, inputs enabled. Each code then
// shows its own text or tip.
void CLoginWnd::ShowResultLook() {
  if (stc_wrong_) stc_wrong_->Show(false);
  if (apply_tip_) apply_tip_->Show(false);
  if (frame_) frame_->Enable(true);
  input_.EnableEdit(true);
}

void CLoginWnd::OnLoginResult(uint32_t code) {
  ShowResultLook();
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  if (code == EmLoginOK) {
    LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：OnLoginResult，EmLoginOK\n");
    controller.RefreshAccountConfig();
    outcome_ = kOutcomeLoggedIn;
    controller.set_login_state(kGuiSignedIn);
    // A login count of 0 means the account has not signed in on this computer before.
    if (controller.current_config().uiLoginCount == 0) {
      // The account's first login on this computer: the wizard's folder step comes first.
      ShowFirstRunUi(7);
      if (window_) window_->Close();
      return;
    }
    // A missing sync folder: the folder-missing window has decided, and this window stays.
    if (!controller.CheckSyncDir()) return;
    // CheckSyncDir has started syncing itself when it had the folder made again.
    if (controller.login_state() == kGuiSignedIn) controller.StartSyncDisk(0, L"");
    if (window_) window_->Close();
    return;
  }
  if (code == EmLoginNameOrPswWrong) {
    input_.ClearEdit();
    input_.FocusEdit();
    if (stc_wrong_) {
      stc_wrong_->SetText(LoadPlatformText(L"INPUT_ACCOUNTERROR"));
      stc_wrong_->Show(true);
    }
    // The saved password is kept here; only the typed one is cleared.
    outcome_ = kOutcomeFailed;
    return;
  }
  if (code == EmLoginStartFailed) {
    // The account and password were right: the saved password stays; only the control's login
    // ends, so that the next try asks again.
    if (KTSSO::CKTSSOEventConnectPoint* link = SignOnLink()) link->ClearLoginAccount();
    if (stc_wrong_) {
      stc_wrong_->SetText(LoadPlatformText(L"INPUT_STARTERROR"));
      stc_wrong_->Show(true);
    }
    outcome_ = kOutcomeFailed;
    return;
  }
  // Every code past this point (network, not applied, verify, unknown) first forgets the saved
  // password of the account in the box.
  ForgetFailedLogin(CurrentAccountNumber());
  switch (code) {
    case EmLoginNetError:
      outcome_ = kOutcomeFailed;
      // Retry reruns the click path with an empty event, so the same checks and waiting look apply
      // again; outcome_ stays kOutcomeFailed.
      if (AskRetryAfterNetworkError(window_.get())) {
        xu::Event retry;
        OnLoginClick(retry);
      }
      break;
    // The not-applied, verify and unknown codes leave outcome_ as it was, kOutcomeClosed from the
    // opening unless set since.
    case EmLoginNotApply:
      if (apply_tip_) apply_tip_->Show(true);
      if (KTSSO::CKTSSOEventConnectPoint* link = SignOnLink()) link->ClearLoginAccount();
      break;
    case EmLoginVerifyError:
      if (stc_wrong_) {
        stc_wrong_->SetText(LoadPlatformText(L"INPUT_LOGINERROR"));
        stc_wrong_->Show(true);
      }
      break;
    default:
      break;
  }
}

void CLoginWnd::OnCancelClick(xu::Event& event) {
  (void)event;
  // Cancel always reports closed, even after a failed attempt.
  outcome_ = kOutcomeClosed;
  if (window_) window_->Close();
}

void CLoginWnd::OnForgetPasswordClick(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kForgetPasswordPage);
}

void CLoginWnd::OnSignUpClick(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kSignUpPage);
}

void CLoginWnd::OnApplyClick(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kApplyPage);
}

int CLoginWnd::OnInputPanelMessage(CLoginWnd* self, xu::Element* source, xu::Message& message) {
  // Static trampoline: the listener passes the window as self, and input_ does the handling with
  // the error line and tip.
  return self->input_.OnInputPanelMessage(source, message, self->stc_wrong_.get(), self->apply_tip_.get());
}
