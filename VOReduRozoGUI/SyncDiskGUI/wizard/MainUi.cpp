/*
 * Runs the first-run wizard window: a start page, the bind steps and the folder step, with the
 * advertise, bind and folder pages attached as parts. Create builds the window from its layout,
 * finds the shared elements and wires the button handlers. GoToStep maps a step number to the
 * visible panels, the buttons and the default button, and records where Back and Next lead in
 * back_step_ and next_step_. A once-a-second timer counts the seconds of a sign-in and runs only
 * while step 6 is shown. Close removes the handlers, detaches the pages, drops the elements and
 * then closes the window.
 */
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainUi.h"

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

const wchar_t kWizardLayout[] = L"platformxtml:VOReduRozoGUIMain.xml|SyncDiskGUIMain";

namespace {

const wchar_t kTick[] = L"platformres:Main\\tick.png";
const wchar_t kNavHighlight[] = L"platformres:Main\\main-nav-highlight.png";
const wchar_t kNavNormal[] = L"platformres:Main\\main-nav-normal.png";
const wchar_t kStaticNormal[] = L"LumoStaticNormal";
const wchar_t kStaticBold[] = L"LumoStaticBold";
const xu::Argb kGreyText = 0xFF777777;
const xu::Argb kBlackText = 0xFF000000;

void ShowElement(xu::Element* element, bool visible) {
  if (element) element->Show(visible);
}

void EnableElement(xu::Element* element, bool enabled) {
  if (element) element->Enable(enabled);
}

// The nav images hold their step number in a child named Num; a null image gives null.
xu::Element* StepNumber(xu::Element* image) { return image ? image->Find(L"Num") : nullptr; }

}  // namespace

// The handler table is bound to this object, so the handlers run as its member functions.
CSyncDiskGUIMainUi::CSyncDiskGUIMainUi() : handlers_(this) {}

// Close stops the login timer, but the remaining timer callbacks for this object are also erased
// before it is destroyed.
CSyncDiskGUIMainUi::~CSyncDiskGUIMainUi() {
  Close();
  tessel::WNTimer::EraseAllTimerCallbacks(this);
}

void CSyncDiskGUIMainUi::ReleaseElements() {
  start_page_ = nullptr;
  main_begin_setting_ = nullptr;
  setting_title_ = nullptr;
  btn_start_using_ = nullptr;
  step_back_ = nullptr;
  step_next_ = nullptr;
  btn_bind_ = nullptr;
  btn_cancel_ = nullptr;
  btn_complete_ = nullptr;
  image_bind_ = nullptr;
  stc_bind_ = nullptr;
  image_dir_ = nullptr;
  stc_dir_ = nullptr;
  stc_login_fail_ = nullptr;
  panel_login_ = nullptr;
  stc_logging_in_ = nullptr;
  advertise_root_ = nullptr;
}

// The step is not used here. On failure root_ stays null, which makes ShowWizard return without
// showing anything.
BOOL CSyncDiskGUIMainUi::Create(int step) {
  (void)step;
  Ref<xu::Element> root;
  if (FAILED(CreateElementFromXtml(kWizardLayout, nullptr, &root)) || !root || !root->As<xu::Window>()) return FALSE;
  root_ = root->As<xu::Window>();
  xu::Element* top = root_.get();
  FindChildAs(top, L"StartPage", &start_page_);
  FindChildAs(top, L"MainBeginSetting", &main_begin_setting_);
  FindChildAs(top, L"SettingTitle", &setting_title_);
  FindChildAs(top, L"BtnStartUsing", &btn_start_using_);
  FindChildAs(top, L"StepBack", &step_back_);
  FindChildAs(top, L"StepNext", &step_next_);
  FindChildAs(top, L"BtnBind", &btn_bind_);
  FindChildAs(top, L"BtnCancel", &btn_cancel_);
  FindChildAs(top, L"BtnComplete", &btn_complete_);
  FindChildAs(top, L"ImageBind", &image_bind_);
  FindChildAs(top, L"StcBind", &stc_bind_);
  FindChildAs(top, L"ImageDir", &image_dir_);
  FindChildAs(top, L"StcDir", &stc_dir_);
  FindChildAs(top, L"StcLoginFail", &stc_login_fail_);
  FindChildAs(top, L"PanelLogin", &panel_login_);
  FindChildAs(top, L"StcLoggingIn", &stc_logging_in_);
  FindChildAs(top, L"AdvertisePage", &advertise_root_);

  advertise_page_.Attach(advertise_root_.get());
  bind_page_.Attach(main_begin_setting_.get());
  // The folder page gets the whole window, not a sub-panel, and finds its elements from the top.
  select_dir_page_.Attach(top);
  back_step_ = 1;

  handlers_.AddHandler(top, xu::kEventCloseRequest, &CSyncDiskGUIMainUi::OnCloseRequest);
  handlers_.AddHandler(btn_start_using_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnStartUsing);
  handlers_.AddHandler(step_back_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnStepBack);
  handlers_.AddHandler(btn_bind_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnBind);
  handlers_.AddHandler(step_next_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnStepNext);
  handlers_.AddHandler(btn_cancel_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnCancel);
  handlers_.AddHandler(btn_complete_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainUi::OnComplete);
  return TRUE;
}

BOOL CSyncDiskGUIMainUi::DetachPages() {
  advertise_page_.Detach();
  bind_page_.Detach();
  select_dir_page_.Detach();
  return TRUE;
}

// The first call creates the window; later calls place it again if it is hidden and restore it if
// it is minimized. Step 0 is shown as step 1.
void CSyncDiskGUIMainUi::ShowWizard(int step) {
  if (!root_) {
    Create(step);
    if (!root_) return;
    root_->Place();
  } else {
    if (!root_->IsVisible()) root_->Place();
    root_->ShowWindowCommand(SW_RESTORE);
  }
  if (HWND window = root_->OwnHandle()) {
    // SWP_NOMOVE is not set, so this also moves the window to 0,0 while raising it; Place runs
    // right after.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    root_->Place();
  }
  root_->ShowWindowCommand(SW_SHOW);
  GoToStep(step == 0 ? 1 : step);
}

void CSyncDiskGUIMainUi::SetDefault(xu::Button* button) {
  if (root_ && button) root_->SetDefaultButton(button);
}

void CSyncDiskGUIMainUi::Redraw() {
  if (root_) root_->Invalidate();
}

void CSyncDiskGUIMainUi::EnterSettingPanel() {
  ShowElement(main_begin_setting_.get(), true);
  ShowElement(start_page_.get(), false);
}

// The bind step is highlighted, the folder step is greyed, and the weights of the two step numbers
// are 100 and 800 in MarkFolderStep.
void CSyncDiskGUIMainUi::MarkBindStep() {
  ShowElement(stc_login_fail_.get(), false);
  ShowElement(panel_login_.get(), false);
  EnableElement(step_back_.get(), true);
  EnableElement(btn_cancel_.get(), true);
  EnableElement(btn_bind_.get(), true);
  if (image_bind_) image_bind_->SetImage(kNavHighlight);
  if (image_dir_) image_dir_->SetImage(kNavNormal);
  if (stc_dir_) {
    stc_dir_->SetStyle(kStaticNormal);
    stc_dir_->SetTextColor(kGreyText);
  }
  if (stc_bind_) stc_bind_->SetStyle(kStaticBold);
  ShowElement(StepNumber(image_bind_.get()), true);
  if (xu::Element* number = StepNumber(image_dir_.get())) number->SetFontWeight(100);
  Redraw();
}

// btn_bind_ is hidden here but still enabled, so a later bind step only has to show it again.
void CSyncDiskGUIMainUi::MarkFolderStep() {
  ShowElement(stc_login_fail_.get(), false);
  ShowElement(btn_bind_.get(), false);
  ShowElement(panel_login_.get(), false);
  EnableElement(step_back_.get(), true);
  EnableElement(btn_cancel_.get(), true);
  EnableElement(btn_bind_.get(), true);
  if (image_bind_) image_bind_->SetImage(kTick);
  if (image_dir_) image_dir_->SetImage(kNavHighlight);
  if (stc_bind_) stc_bind_->SetStyle(kStaticNormal);
  if (stc_dir_) {
    stc_dir_->SetStyle(kStaticBold);
    stc_dir_->SetTextColor(kBlackText);
  }
  ShowElement(StepNumber(image_bind_.get()), false);
  if (xu::Element* number = StepNumber(image_dir_.get())) number->SetFontWeight(800);
  Redraw();
}

// Every step other than 6 stops the login timer, including step numbers the switch does not
// handle, which change nothing else.
void CSyncDiskGUIMainUi::GoToStep(int step) {
  if (!root_) return;
  if (step == 6) {
    StartLoginProgress();
  } else {
    StopLoginProgress();
  }
  switch (step) {
    case 1:
      advertise_page_.SelectFirstSlide();
      ShowElement(main_begin_setting_.get(), false);
      ShowElement(start_page_.get(), true);
      bind_page_.HideAll();
      SetDefault(btn_start_using_.get());
      back_step_ = 1;
      Redraw();
      break;
    case 3:
    case 4:
      EnterSettingPanel();
      if (step == 3) {
        bind_page_.ShowSelect();
      } else {
        bind_page_.ShowInput();
      }
      select_dir_page_.Show(0);
      if (setting_title_) setting_title_->SetText(LoadPlatformText(L"MAIN_BIND_TITLE"));
      back_step_ = 1;
      ShowElement(step_next_.get(), false);
      ShowElement(btn_complete_.get(), false);
      ShowElement(btn_bind_.get(), true);
      ShowElement(btn_cancel_.get(), true);
      SetDefault(btn_bind_.get());
      // A folder picked before coming back to the bind steps is no longer reported to OnComplete.
      select_dir_page_.set_folder_changed(0);
      MarkBindStep();
      break;
    case 8:
      EnterSettingPanel();
      bind_page_.ShowBound();
      select_dir_page_.Show(0);
      if (setting_title_) setting_title_->SetText(LoadPlatformText(L"MAIN_BINDED_TITLE"));
      back_step_ = 1;
      // From the bound step, Next leads to the folder step, and the folder step's Back leads here
      // (back_step_ = 8).
      next_step_ = 7;
      ShowElement(btn_complete_.get(), false);
      // Nothing is left to bind once the account is bound.
      ShowElement(btn_bind_.get(), false);
      ShowElement(step_next_.get(), true);
      ShowElement(btn_cancel_.get(), true);
      SetDefault(step_next_.get());
      MarkBindStep();
      break;
    case 7:
      EnterSettingPanel();
      bind_page_.HideAll();
      select_dir_page_.Show(1);
      if (setting_title_) setting_title_->SetText(LoadPlatformText(L"MAIN_DIR_TITLE"));
      back_step_ = 8;
      ShowElement(step_next_.get(), false);
      ShowElement(btn_cancel_.get(), false);
      ShowElement(btn_complete_.get(), true);
      SetDefault(btn_complete_.get());
      MarkFolderStep();
      break;
    case 5:
    case 6:
    // These steps change only the login looks; the panels, the title and back_step_ stay as the
    // bind step left them.
    case 9: {
      // The looks of a login: failed (5), running (6), ended (9).
      ShowElement(stc_login_fail_.get(), step == 5);
      ShowElement(panel_login_.get(), step == 6);
      // During a sign-in (6), Back and Bind are disabled so a second bind cannot start.
      EnableElement(step_back_.get(), step != 6);
      // A sign-in may take many seconds against a slow server: the user can always give up.
      EnableElement(btn_cancel_.get(), true);
      EnableElement(btn_bind_.get(), step != 6);
      break;
    }
    default:
      break;
  }
}

// The counter restarts at 0 with the plain text; ticks then come every 1000 ms.
void CSyncDiskGUIMainUi::StartLoginProgress() {
  login_seconds_ = 0;
  if (stc_logging_in_) stc_logging_in_->SetText(LoadPlatformText(L"MAIN_LOGGING_IN"));
  tessel::WNTimer::SetTimerCallback(this, kLoginProgressTimer, 1000);
}

void CSyncDiskGUIMainUi::StopLoginProgress() {
  // -1 marks the timer as stopped, so a tick that is still queued is ignored by OnTimer.
  login_seconds_ = -1;
  tessel::WNTimer::EraseTimerCallback(this, kLoginProgressTimer);
}

// Each tick adds one second: the third tick formats the text with 3.
void CSyncDiskGUIMainUi::OnTimer(UINT id) {
  if (id != kLoginProgressTimer || login_seconds_ < 0) return;
  ++login_seconds_;
  if (!stc_logging_in_) return;
  stc_logging_in_->SetText(
      tessel::WNStringBundle::Format(LoadPlatformText(L"MAIN_LOGGING_IN_FOR"), {std::to_wstring(login_seconds_)}));
}

// The timer is stopped even when no window exists. root_ is cleared before the window closes, so a
// second Close returns early.
void CSyncDiskGUIMainUi::Close() {
  StopLoginProgress();
  if (!root_) return;
  handlers_.RemoveAll();
  DetachPages();
  ReleaseElements();
  Ref<xu::Window> window = root_;
  root_ = nullptr;
  window->Close();
}

// True only when the button with id 0 (OK) is chosen; Cancel or any other result gives false.
bool CSyncDiskGUIMainUi::ConfirmExit() {
  const std::vector<MsgBoxButton> buttons = {{0, LoadPlatformText(L"OK")}, {1, LoadPlatformText(L"CANCEL")}};
  return TrayWindows()->AskMessageBox(root_.get(), LoadPlatformText(L"MSGBOX_CAPTION"), L"",
                                      LoadPlatformText(L"MSGBOX_EIXT_DESP"), buttons) == 0;
}

// While syncing, closing the window only closes the wizard. Otherwise the user confirms, and the
// program then logs out and exits.
void CSyncDiskGUIMainUi::OnCloseRequest(xu::Event& event) {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  if (controller.login_state() == kGuiSyncing) {
    Close();
    return;
  }
  if (ConfirmExit()) {
    // The window is hidden first, so it does not stay on screen while the logout runs.
    if (root_) root_->ShowWindowCommand(SW_HIDE);
    controller.Logout();
    Close();
    ExitApp();
    return;
  }
  // A declined exit sets bCancelClose on the event, which keeps the window open.
  event.SetProperty(L"bCancelClose", 1);
  Redraw();
}

void CSyncDiskGUIMainUi::OnStartUsing(xu::Event& event) {
  (void)event;
  // An account that is already signed in skips the bind input and goes to the bound step (8).
  GoToStep(SyncDiskSetting().login_state() == kGuiSignedIn ? 8 : 3);
}

void CSyncDiskGUIMainUi::OnStepBack(xu::Event& event) {
  (void)event;
  GoToStep(static_cast<int>(back_step_));
}

void CSyncDiskGUIMainUi::OnBind(xu::Event& event) {
  (void)event;
  // The login looks (step 6) appear only when the bind page accepts the input.
  if (bind_page_.Bind()) GoToStep(6);
}

void CSyncDiskGUIMainUi::OnStepNext(xu::Event& event) {
  (void)event;
  GoToStep(static_cast<int>(next_step_));
}

void CSyncDiskGUIMainUi::OnCancel(xu::Event& event) {
  (void)event;
  if (ConfirmExit()) {
    SyncDiskSetting().Logout();
    Close();
    ExitApp();
    return;
  }
  Redraw();
}

void CSyncDiskGUIMainUi::OnComplete(xu::Event& event) {
  (void)event;
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  // Only a folder the controller accepted is passed on, with flag 1; otherwise 0 and an empty path
  // are passed.
  if (select_dir_page_.folder_changed()) {
    controller.StartSyncDisk(1, controller.LocalPath());
  } else {
    controller.StartSyncDisk(0, L"");
  }
  // The engine makes the folder on its own thread: it opens once syncing has started.
  controller.OpenSyncFolderOnceSyncing();
  Close();
}
