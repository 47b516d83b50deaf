/*
 * Drives the wizard's bind step on one panel that switches between three parts: a list of accounts
 * already logged in through the sign-on link, an input part backed by CLoginInput's secure
 * password edit, and the bound account. Attach looks up the named child elements, hooks the
 * clicks, the list's row drawing and the input panels' messages, and subscribes to
 * EVT_LOGIN_RESULT on the message bus; Detach undoes each of these before releasing the elements.
 * ShowSelect, ShowInput and ShowBound fill accounts_, quick_login_match_ and mode_, which Bind
 * reads to choose the account and the kind of request. The answer comes back later through the bus
 * to OnLoginResult, which unlocks the parts and moves the wizard to the step for that code.
 */
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainBindAccountUi.h"

#include <algorithm>
#include <cstring>

#include "Util/Browser.h"
#include "Util/CoreLog.h"
#include "Util/NetworkState.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "framework/ZRMsg.h"
#include "services/config/KTCommonConfig.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/SSOMessages.h"

namespace {

// Module number handed to LogPrintfW for the success line in OnLoginResult.
const uint32_t kLogModule = 34;
const wchar_t kAccountItemLayout[] = L"platformxtml:VOReduRozoGUIMain.xml|AccountItem";
const wchar_t kQuickLoginValueName[] = L"VUQuickLoginInfo";
// Capacity handed to the configuration's Get; the tests show that a stored value of 601 bytes
// yields no entry.
const DWORD kQuickLoginBufferSize = 600;
const uint32_t kListStyleValue = 0x5000;
// Width of the list's frame; its height comes from AccountListHeight.
const int kListWidth = 430;

// The entry's layout.
const size_t kNameOffset = 0;
// Twenty wide characters from byte 0 take bytes 0 to 39, so the account field starts right after
// them, at 40.
const size_t kNameCharacters = 20;
const size_t kAccountOffset = 40;
// Sixteen wide characters from byte 40 end at byte 71; the 4-byte kind follows at 72.
const size_t kAccountCharacters = 16;
const size_t kKindOffset = 72;
// 72 plus the 4-byte kind gives 76, the smallest size in which every field can be read without
// running past the data.
const size_t kEntryMinimumSize = 76;
// Only an entry whose kind field holds this value is parsed further; kinds 1 and 3 are rejected.
const uint32_t kQuickLoginKind = 2;

// Function-local static holding the reader set by SetQuickLoginReaderForTesting; while it is
// empty, ShowSelect reads the shared configuration instead.
CSyncDiskGUIMainBindAccountUi::QuickLoginReader& ReaderForTesting() {
  static CSyncDiskGUIMainBindAccountUi::QuickLoginReader reader;
  return reader;
}

// The entry of the process's shared configuration object (none before the program made it): a
// zeroed buffer of 600 bytes, of which only the bytes read count.
bool ReadSharedQuickLoginEntry(std::vector<uint8_t>* bytes) {
  KTConfigFile::CKTCommonConfig* config = KTConfigFile::SharedCommonConfig();
  if (!config) return false;
  std::vector<uint8_t> buffer(kQuickLoginBufferSize, 0);
  DWORD read = 0;
  // Get reports through `read` how many bytes it filled, which may be fewer than the 600 offered.
  if (!config->Get(kQuickLoginValueName, buffer.data(), kQuickLoginBufferSize, &read)) return false;
  // The min keeps a reported count above 600 from growing the buffer past what Get filled; a value
  // under 76 bytes survives here and is rejected later by the parser's size check.
  buffer.resize(std::min(read, kQuickLoginBufferSize));
  *bytes = std::move(buffer);
  return true;
}

// Up to `characters` wide characters at `offset`, up to the first terminator. False when none
// lies within them.
bool ReadBoundedText(const uint8_t* data, size_t offset, size_t characters, std::wstring* text) {
  text->clear();
  for (size_t i = 0; i < characters; ++i) {
    wchar_t c;
    // memcpy copies the character byte by byte, so a field at an unaligned address in the byte
    // buffer still reads correctly.
    std::memcpy(&c, data + offset + i * sizeof(wchar_t), sizeof(wchar_t));
    // A terminator in the first position gives empty text and true; whether empty text is
    // acceptable is left to the caller.
    if (c == L'\0') return true;
    text->push_back(c);
  }
  // All `characters` were read without meeting a terminator: the text holds every one of them and
  // the caller sees false.
  return false;
}

}  // namespace

bool ParseQuickLoginEntry(const uint8_t* data, size_t size, QuickLoginEntry* entry) {
  // Null data or fewer than 76 bytes is rejected before any field is read, so *entry is never
  // touched on this path.
  if (!data || size < kEntryMinimumSize) return false;
  uint32_t kind = 0;
  std::memcpy(&kind, data + kKindOffset, sizeof(kind));
  if (kind != kQuickLoginKind) return false;
  QuickLoginEntry parsed;
  // An account field that fills all 16 characters with no terminator, such as "1234567890123456",
  // is rejected here.
  if (!ReadBoundedText(data, kAccountOffset, kAccountCharacters, &parsed.account_text)) return false;
  // The tests show that "10001a", "", "-10001", "4294967296" and "0" all end in a rejection at the
  // next line, so each of them yields 0 here.
  parsed.account_number = AccountNumberOf(parsed.account_text);
  if (parsed.account_number == 0) return false;
  // The name field need not be terminated: it is cut to the record's text size.
  if (!ReadBoundedText(data, kNameOffset, kNameCharacters, &parsed.name)) parsed.name.resize(kNameCharacters - 1);
  *entry = parsed;
  // *entry is written only after every field passed, so a rejected entry leaves the caller's entry
  // as it was.
  return true;
}

// Example: 1 account gives 66, 2 give 129, 3 or 7 give 192; 0 also gets 66, though ShowSelect
// opens the input part before sizing an empty list.
int AccountListHeight(size_t count) {
  if (count <= 1) return 66;
  return count == 2 ? 129 : 192;
}

// Moves the reader into the static; passing nullptr leaves it empty and brings back the read from
// the shared configuration.
void CSyncDiskGUIMainBindAccountUi::SetQuickLoginReaderForTesting(QuickLoginReader reader) {
  ReaderForTesting() = std::move(reader);
}

// The two listeners are made once per page object and kept across Attach and Detach; only their
// callbacks are set and cleared.
CSyncDiskGUIMainBindAccountUi::CSyncDiskGUIMainBindAccountUi() {
  list_listener_ = CXUListViewEvent<CSyncDiskGUIMainBindAccountUi>::Create(this);
  input_listener_ = CXUMessageListener<CSyncDiskGUIMainBindAccountUi>::Create(this);
}

// The callbacks are cleared first, unhooking the listeners from this object before the secure edit
// and the element references go away.
CSyncDiskGUIMainBindAccountUi::~CSyncDiskGUIMainBindAccountUi() {
  list_listener_->SetCallback(nullptr);
  input_listener_->SetCallback(nullptr);
  input_.DestroyEdit();
  ReleaseElements();
}

// Both Detach and the destructor call this, so a second call only assigns nulls again.
void CSyncDiskGUIMainBindAccountUi::ReleaseElements() {
  select_account_ = nullptr;
  input_account_ = nullptr;
  binded_account_ = nullptr;
  sign_up_ = nullptr;
  forget_password_ = nullptr;
  use_other_account_ = nullptr;
  use_logged_account_ = nullptr;
  edit_name_ = nullptr;
  edit_password_ = nullptr;
  list_view_contain_ = nullptr;
  account_list_view_ = nullptr;
  rebind_ = nullptr;
  stc_wrong_ = nullptr;
  stc_desp_ = nullptr;
  apply_tip_ = nullptr;
  apply_ = nullptr;
}

// Each FindChildAs leaves its field null when the layout has no such child; later uses check each
// field for null before touching it.
BOOL CSyncDiskGUIMainBindAccountUi::Attach(xu::Element* root) {
  CXUUiBase::Attach(root);
  FindChildAs(root, L"SelectAccount", &select_account_);
  FindChildAs(root, L"InputAccount", &input_account_);
  FindChildAs(root, L"BindedAccount", &binded_account_);
  FindChildAs(root, L"SignUp", &sign_up_);
  FindChildAs(root, L"ForgetPassword", &forget_password_);
  FindChildAs(root, L"UseOtherAccount", &use_other_account_);
  FindChildAs(root, L"UseLoggedAccount", &use_logged_account_);
  FindChildAs(root, L"EditName", &edit_name_);
  FindChildAs(root, L"EditPassword", &edit_password_);
  FindChildAs(root, L"ListViewContain", &list_view_contain_);
  FindChildAs(root, L"AccountListView", &account_list_view_);
  FindChildAs(root, L"ReBind", &rebind_);
  FindChildAs(root, L"StcWrong", &stc_wrong_);
  FindChildAs(root, L"StcDesp", &stc_desp_);
  FindChildAs(root, L"ApplyTip", &apply_tip_);
  FindChildAs(root, L"Apply", &apply_);

  if (account_list_view_) {
    // The list gets its style, its row layout and its draw route only when the layout has it.
    account_list_view_->SetStyleValue(kListStyleValue);
    account_list_view_->SetItemLayout(kAccountItemLayout, -1, L"");
    list_listener_->SetCallback(&CSyncDiskGUIMainBindAccountUi::OnCustomDraw);
    // The draw lambda holds a reference to the listener, not to the page, so the listener stays
    // alive as long as the list keeps the lambda; Detach clears both the callback and the lambda.
    Ref<CXUListViewEvent<CSyncDiskGUIMainBindAccountUi>> listener = list_listener_;
    account_list_view_->SetDrawListener([listener](xu::Element* row, int index, int sub_item, uint32_t flags) {
      return static_cast<HRESULT>(listener->OnCustomDraw(row, index, sub_item, flags));
    });
  }

  // All click and item handlers added here are removed together in Detach by RemoveAllHandlers.
  AddHandler(use_other_account_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnUseOtherAccount);
  AddHandler(use_logged_account_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnUseLoggedAccount);
  AddHandler(rebind_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnReBind);
  AddHandler(forget_password_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnForgetPassword);
  AddHandler(sign_up_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnSignUp);
  AddHandler(apply_.get(), xu::kEventClick, &CSyncDiskGUIMainBindAccountUi::OnApply);
  AddHandler(account_list_view_.get(), xu::kEventListItemClick, &CSyncDiskGUIMainBindAccountUi::OnItemClick);

  // The secure password edit is made only when the input panel has a window handle.
  if (input_account_ && input_account_->WindowHandle()) {
    // Without a sign-on link no login can be sent, so the password field is disabled and no secure
    // edit is made.
    if (!InitSignOnLink()) {
      if (edit_password_) edit_password_->Enable(false);
    } else if (input_.CreateEdit(root, edit_password_.get())) {
      input_listener_->SetCallback(&CSyncDiskGUIMainBindAccountUi::OnInputPanelMessage);
      // Messages of both the input panel and the account-list panel go to OnInputPanelMessage;
      // each element is kept with its listener id so Detach removes exactly these.
      for (xu::Element* panel : {input_account_.get(), select_account_.get()}) {
        if (panel) input_sources_.emplace_back(panel, input_listener_->AttachTo(panel));
      }
    } else if (edit_password_) {
      // Without the secure edit the placeholder is no place to type a password.
      edit_password_->Enable(false);
    }
  }

  IZRMsg* bus = nullptr;
  // subscribed_ records whether the handler was added, so Detach removes it only then; without the
  // bus the page still works but never receives login results.
  if (GetZRMsg(&bus) == S_OK && bus) {
    subscribed_ = bus->AddContextHandler(this, EVT_LOGIN_RESULT, &CSyncDiskGUIMainBindAccountUi::OnBusMessage) == S_OK;
    bus->Release();
  }
  return TRUE;
}

BOOL CSyncDiskGUIMainBindAccountUi::Detach() {
  // Teardown runs in about the reverse order of Attach: the bus handler, the handlers, the
  // listeners, the secure edit and then the element references.
  if (subscribed_) {
    IZRMsg* bus = nullptr;
    if (GetZRMsg(&bus) == S_OK && bus) {
      bus->RemoveContextHandler(this, EVT_LOGIN_RESULT, &CSyncDiskGUIMainBindAccountUi::OnBusMessage);
      bus->Release();
    }
    subscribed_ = false;
  }
  RemoveAllHandlers();
  list_listener_->SetCallback(nullptr);
  // The list's lambda is dropped as well, so no row is drawn through the cleared listener.
  if (account_list_view_) account_list_view_->SetDrawListener(nullptr);
  input_listener_->SetCallback(nullptr);
  for (const auto& source : input_sources_) source.first->RemoveMessageListener(source.second);
  input_sources_.clear();
  input_.DestroyEdit();
  ReleaseElements();
  return CXUUiBase::Detach();
}

// context is the `this` given to AddContextHandler in Attach; other message ids are ignored.
void CSyncDiskGUIMainBindAccountUi::OnBusMessage(void* context, DWORD message, LPARAM param) {
  if (message == EVT_LOGIN_RESULT) {
    static_cast<CSyncDiskGUIMainBindAccountUi*>(context)->OnLoginResult(static_cast<uint32_t>(param));
  }
}

// The secure edit is hidden through input_ together with the three panels.
void CSyncDiskGUIMainBindAccountUi::HideAll() {
  if (select_account_) select_account_->Show(false);
  if (input_account_) input_account_->Show(false);
  if (binded_account_) binded_account_->Show(false);
  input_.ShowEdit(false);
}

void CSyncDiskGUIMainBindAccountUi::ShowInput() {
  // Clearing the quick-login match makes Bind take the input path instead of row 0 of a list that
  // is no longer shown.
  quick_login_match_ = 0;
  if (select_account_) select_account_->Show(false);
  if (binded_account_) binded_account_->Show(false);
  if (input_account_) input_account_->Show(true);
  input_.ShowEdit(true);
  if (edit_name_) edit_name_->Focus();
  mode_ = kModeInput;
  // The logged-in list is fetched again to decide whether the back link is shown; accounts_ is
  // replaced by it.
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  if (link) link->GetLoggedAccountList();
  accounts_ = link ? link->logged_accounts() : std::vector<SSOAccountInfo>();
  // The way back to the list is there only while there is a list to go back to.
  if (use_logged_account_) use_logged_account_->Show(!accounts_.empty());
}

// Shows what the controller holds; the tests see name and number as "张三(10001)".
void CSyncDiskGUIMainBindAccountUi::ShowBound() {
  if (select_account_) select_account_->Show(false);
  if (input_account_) input_account_->Show(false);
  if (binded_account_) binded_account_->Show(true);
  input_.ShowEdit(false);
  mode_ = kModeBound;
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  Ref<xu::Element> image;
  Ref<xu::Element> name;
  // The picture and the name are set only when the layout has those children.
  if (FindChildAs(root_.get(), L"BindedImage", &image)) {
    image->SetImage(controller.FacePictureOrDefault(L""));
  }
  if (FindChildAs(root_.get(), L"BindedName", &name)) name->SetText(controller.GetDisplayName());
}

void CSyncDiskGUIMainBindAccountUi::ShowSelect() {
  // The list is emptied first, so no stale row is drawn while accounts_ is rebuilt.
  if (account_list_view_) account_list_view_->SetItemCount(0);
  quick_login_match_ = 0;
  // Shown after sign-in, the page goes straight to the bound part.
  if (SyncDiskSetting().login_state() == kGuiSignedIn) {
    ShowBound();
    return;
  }
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  if (link) link->GetLoggedAccountList();
  accounts_ = link ? link->logged_accounts() : std::vector<SSOAccountInfo>();

  // The account another program of the suite signed in with last is offered alone.
  SSOAccountInfo quick;
  std::vector<uint8_t> bytes;
  QuickLoginEntry entry;
  // When a test reader is set it replaces the read from the shared configuration.
  const bool read = ReaderForTesting() ? ReaderForTesting()(&bytes) : ReadSharedQuickLoginEntry(&bytes);
  if (read && ParseQuickLoginEntry(bytes.data(), bytes.size(), &entry)) {
    // The entry counts only when its number is among the logged-in accounts; an entry for 10003
    // against 10001 and 10002 is ignored.
    for (const SSOAccountInfo& account : accounts_) {
      if (account.account_number != entry.account_number) continue;
      // Text and nickname come from the entry; number and type come from the logged-in account it
      // matched.
      quick.SetAccountText(entry.account_text.c_str());
      quick.SetNickname(entry.name.c_str());
      quick.account_number = account.account_number;
      quick.account_type = account.account_type;
      quick_login_match_ = 1;
      break;
    }
  }
  if (quick_login_match_) {
    // Example: logged-in 10001 and 10002 with an entry for 10002 leave accounts_ holding only
    // 10002, framed at the height for one row, 66.
    accounts_.assign(1, quick);
    if (stc_desp_) stc_desp_->SetText(LoadPlatformText(L"MAIN_BIND_KT_TITLE"));
  } else if (stc_desp_) {
    stc_desp_->SetText(LoadPlatformText(L"MAIN_BIND_VU_TITLE"));
  }
  // With nothing to list, the input part opens at once and its back link stays hidden.
  if (accounts_.empty()) {
    if (use_logged_account_) use_logged_account_->Show(false);
    ShowInput();
    return;
  }
  // Example: three accounts give a 430 by 192 frame.
  if (list_view_contain_) list_view_contain_->SetSize(kListWidth, AccountListHeight(accounts_.size()));
  if (account_list_view_) {
    account_list_view_->SetItemCount(static_cast<int>(accounts_.size()));
    // Row 0 is preselected, so Bind has an account even when the user clicks no row.
    account_list_view_->SelectItem(0);
  }
  if (select_account_) select_account_->Show(true);
  if (input_account_) input_account_->Show(false);
  if (binded_account_) binded_account_->Show(false);
  input_.ShowEdit(false);
  mode_ = kModeSelect;
  if (account_list_view_) account_list_view_->Refresh();
}

HRESULT CSyncDiskGUIMainBindAccountUi::DrawRow(xu::Element* row, int index, int sub_item, uint32_t flags) {
  // With no accounts there is nothing to draw, and E_FAIL goes back through OnCustomDraw.
  if (accounts_.empty()) return E_FAIL;
  // Only the item stage of sub-item 0 with a row and an index inside accounts_ is filled; any
  // other call is left alone and answered S_OK.
  if (!(flags & xu::ListView::kDrawItem) || sub_item != 0 || !row || index < 0 ||
      index >= static_cast<int>(accounts_.size())) {
    return S_OK;
  }
  const SSOAccountInfo& account = accounts_[static_cast<size_t>(index)];
  if (xu::Element* face = row->Find(L"Face")) {
    // The face picture is looked up by the decimal account number, for example "10001".
    face->SetImage(SyncDiskSetting().FacePictureOrDefault(std::to_wstring(account.account_number)));
  }
  if (xu::Element* name = row->Find(L"Name")) {
    // Example: nickname 张三 with account text 10001 gives "张三(10001)".
    name->SetText(std::wstring(account.nickname) + L"(" + account.account_text + L")");
  }
  return S_OK;
}

// Static trampoline for the list listener, which passes back the page pointer it was created with.
int CSyncDiskGUIMainBindAccountUi::OnCustomDraw(CSyncDiskGUIMainBindAccountUi* self, xu::Element* row, int index,
                                                int sub_item, uint32_t flags) {
  return static_cast<int>(self->DrawRow(row, index, sub_item, flags));
}

void CSyncDiskGUIMainBindAccountUi::OnItemClick(xu::Event& event) {
  // A missing "nItem" property reads as -1 and is ignored, as is an index at or past ItemCount.
  const int64_t index = event.GetProperty(L"nItem").AsNumber(-1);
  if (!account_list_view_ || index < 0 || index >= account_list_view_->ItemCount()) return;
  // Clearing first leaves only the clicked row selected.
  account_list_view_->ClearSelection();
  account_list_view_->SelectItem(static_cast<int>(index));
}

// Locks both parts and the secure edit while a request is out; OnLoginResult unlocks them.
void CSyncDiskGUIMainBindAccountUi::EnterLoggingInLook() {
  if (apply_tip_) apply_tip_->Show(false);
  if (select_account_) select_account_->Enable(false);
  if (input_account_) input_account_->Enable(false);
  input_.EnableEdit(false);
}

int CSyncDiskGUIMainBindAccountUi::Bind() {
  // Without a network no request is sent: the failure is posted on the bus, so it reaches
  // OnLoginResult later just like a server answer, while Bind itself returns 0.
  if (!IsNetworkConnected()) {
    PostZRMsg(EVT_LOGIN_RESULT, EmLoginNetError);
    return 0;
  }
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  // set_popup_allowed(0) is set on the link before either path sends a request.
  if (link) link->set_popup_allowed(0);
  // A quick-login match wins over the mode: its single account is bound as row 0 whatever the
  // list's selection.
  if (quick_login_match_ || mode_ == kModeSelect) {
    const int index = quick_login_match_ ? 0 : (account_list_view_ ? account_list_view_->SelectedIndex() : -1);
    // Nothing chosen, nothing to bind.
    if (index < 0 || index >= static_cast<int>(accounts_.size())) return 0;
    const SSOAccountInfo& account = accounts_[static_cast<size_t>(index)];
    // Kept so OnLoginResult can hand the account of a failed attempt to ForgetFailedLogin.
    attempt_account_ = account.account_number;
    SyncDiskSetting().MarkLoginStart(account.account_number);
    // List requests go out by account text alone, without a password; the tests record them as
    // kind 0 with no credential.
    if (!link || !link->RequestSTForBind(account.account_text)) {
      // The bubble tip, anchored to the list panel, is shown only on the list path, never for a
      // quick-login entry.
      if (!quick_login_match_) {
        TrayWindows()->ShowBubbleTip(root_.get(), LoadPlatformText(L"LOGIN_FAIL"), select_account_.get());
      }
      return 0;
    }
    EnterLoggingInLook();
    return 1;
  }
  if (mode_ == kModeInput) {
    const std::wstring account = edit_name_ ? edit_name_->GetText() : std::wstring();
    // Text that is not a number gives 0 here; CLoginInput still decides whether a request goes
    // out.
    attempt_account_ = AccountNumberOf(account);
    // Anything but kRequestSent (no name, no password, a refused request) returns 0 without the
    // logging-in look.
    if (input_.RequestWithPassword(account, edit_name_.get()) != CLoginInput::kRequestSent) return 0;
    EnterLoggingInLook();
    return 1;
  }
  // The bound account is signed in already: there is nothing to bind.
  return 0;
}

void CSyncDiskGUIMainBindAccountUi::OnLoginResult(uint32_t code) {
  // Unlocking comes first and for every code, so even an unknown code leaves the page usable.
  if (apply_tip_) apply_tip_->Show(false);
  if (select_account_) select_account_->Enable(true);
  if (input_account_) input_account_->Enable(true);
  input_.EnableEdit(true);
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  // Success refreshes the account configuration and marks the state signed in before step 7, which
  // the tests show as the folder step (SelectDir).
  if (code == EmLoginOK) {
    LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：OnLoginResult，EmLoginOK\n");
    controller.RefreshAccountConfig();
    controller.set_login_state(kGuiSignedIn);
    ShowFirstRunUi(7);
    return;
  }
  // A wrong name or password empties and focuses the secure edit for a new try; ForgetFailedLogin
  // is not called on this path.
  if (code == EmLoginNameOrPswWrong) {
    input_.ClearEdit();
    input_.FocusEdit();
    if (stc_wrong_) stc_wrong_->Show(true);
    ShowFirstRunUi(9);
    return;
  }
  KTSSO::CKTSSOEventConnectPoint* link = SignOnLink();
  if (code == EmLoginStartFailed) {
    // The account and password were right: the saved password stays.
    SetLoginFailText(L"INPUT_STARTERROR");
    ShowFirstRunUi(5);
    if (link) link->ClearLoginAccount();
    return;
  }
  // Every code not handled above, unknown ones included, drops the attempted account through
  // ForgetFailedLogin.
  ForgetFailedLogin(attempt_account_);
  switch (code) {
    case EmLoginNetError:
      SetLoginFailText(L"MAIN_LOGIN_FAIL");
      ShowFirstRunUi(5);
      if (link) link->ClearLoginAccount();
      // When the user chooses to retry and Bind sends a new request, the wizard moves on from step
      // 5 to step 6; the tests see steps 5 then 6 and two requests.
      if (AskRetryAfterNetworkError(root_.get()) && Bind()) ShowFirstRunUi(6);
      break;
    case EmLoginNotApply:
      if (apply_tip_) apply_tip_->Show(true);
      ShowFirstRunUi(9);
      if (link) link->ClearLoginAccount();
      break;
    case EmLoginVerifyError:
      // The server answered but did not let the account in: not the network's fault.
      SetLoginFailText(L"INPUT_LOGINERROR");
      ShowFirstRunUi(5);
      if (link) link->ClearLoginAccount();
      break;
    // Unknown codes move the wizard to no step; the page is only unlocked.
    default:
      break;
  }
}

// Does nothing while the page is detached or the layout has no "StcLoginFail".
void CSyncDiskGUIMainBindAccountUi::SetLoginFailText(const wchar_t* key) {
  Ref<xu::Element> line;
  if (root_ && FindChildAs(root_.get(), L"StcLoginFail", &line)) line->SetText(LoadPlatformText(key));
}

void CSyncDiskGUIMainBindAccountUi::OnUseOtherAccount(xu::Event& event) {
  (void)event;
  ShowInput();
  if (apply_tip_) apply_tip_->Show(false);
}

void CSyncDiskGUIMainBindAccountUi::OnUseLoggedAccount(xu::Event& event) {
  (void)event;
  ShowSelect();
  if (apply_tip_) apply_tip_->Show(false);
}

void CSyncDiskGUIMainBindAccountUi::OnReBind(xu::Event& event) {
  (void)event;
  // Signs out before step 4; the tests see the state signed out and the input part open
  // afterwards.
  SyncDiskSetting().Logout();
  ShowFirstRunUi(4);
}

void CSyncDiskGUIMainBindAccountUi::OnForgetPassword(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kForgetPasswordPage);
}

void CSyncDiskGUIMainBindAccountUi::OnSignUp(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kSignUpPage);
}

void CSyncDiskGUIMainBindAccountUi::OnApply(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kApplyPage);
}

// Static trampoline: the input panels' messages go to CLoginInput along with the wrong-password
// line and the apply tip.
int CSyncDiskGUIMainBindAccountUi::OnInputPanelMessage(CSyncDiskGUIMainBindAccountUi* self, xu::Element* source,
                                                       xu::Message& message) {
  return self->input_.OnInputPanelMessage(source, message, self->stc_wrong_.get(), self->apply_tip_.get());
}
