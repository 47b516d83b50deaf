/*
 * Drives the program's tray icon: Init adds it on the tray-agent window, becomes that window's
 * listener and subscribes the three engine events on the bus; from then on clicks, timers and
 * "TaskbarCreated" come in through the agent window, and engine notices through OnBusMessage. Icon
 * changes go through ShowCurrentTip, which re-sends the stored tip so picture and tip change
 * independently. Timers run on the agent window, and timers_ records the ones this object armed so
 * the destructor can kill them. Each bus record is owned and freed by the handler it reaches.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayImp.h"

#include <shellapi.h>

#include "Util/ThisModule.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirOverSizeWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "framework/ZRMsg.h"

namespace {

// The events that Subscribe adds and removes together.
const DWORD kTrayEvents[] = {EVT_TRAY_BALLOON, EVT_SPACE_INFO, EVT_DIR_OVERSIZE};

// Sub-kinds of a kind-3 (icon state) notice.
enum IconStateNotice : uint32_t {
  kStartAnimation = 1,
  kStopAndRest = 2,
  kStopBoth = 3,
  kStopAnimation = 4,
};

// How long icon 224 stays before icon 229 after a kind-3, sub-kind-2 notice whose two values
// differ.
const UINT kRestBeforePlainMs = 200;
// The timeout of the empty balloon that replaces a shown one.
const UINT kBalloonDownTimeoutMs = 1000;

HWND AgentWindow() { return GetTrayAgent()->GetWindow(); }

}  // namespace

SyncDiskGUITrayImp::SyncDiskGUITrayImp(ITrayHost* host, HINSTANCE instance)
    : host_(host), instance_(instance), tray_(instance), default_tip_(LoadPlatformText(L"TRAYTIP_TIP_TITLE")),
      menu_(host) {}

// Peeks rather than gets the agent so that destruction never makes one, and clears the listener
// only while it is still this object, leaving a newer tray's registration alone.
SyncDiskGUITrayImp::~SyncDiskGUITrayImp() {
  Subscribe(false);
  for (UINT_PTR timer : timers_) {
    if (CTrayAgent* agent = PeekTrayAgent()) KillTimer(agent->GetWindow(), timer);
  }
  if (CTrayAgent* agent = PeekTrayAgent()) {
    if (agent->listener() == this) agent->set_listener(nullptr);
  }
}

HICON SyncDiskGUITrayImp::LoadTrayIcon(int resource) const {
  // LR_SHARED gives the same handle for each load of one resource and the caller does not destroy
  // it, so repeated LoadIcons calls make no new handles and handles can be compared.
  return static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(resource), IMAGE_ICON, 16, 16, LR_SHARED));
}

void SyncDiskGUITrayImp::LoadIcons() {
  // Filled anew: a second call (after "TaskbarCreated") must not make the animation longer.
  frames_.clear();
  for (int frame = 0; frame < 4; ++frame) frames_.push_back(LoadTrayIcon(kTrayIconFirstFrame + frame));
  rest_icon_ = LoadTrayIcon(kTrayIconRest);
  plain_icon_ = LoadTrayIcon(kTrayIconPlain);
}

void SyncDiskGUITrayImp::Subscribe(bool subscribe) {
  for (DWORD event : kTrayEvents) {
    IZRMsg* bus = nullptr;
    // The bus is asked anew for each event and released; when it is not available the event is
    // skipped.
    if (GetZRMsg(&bus) != S_OK || !bus) continue;
    // A second subscription of the same handler is refused by the bus, so each event still
    // reaches the tray once and its record is freed once.
    if (subscribe) {
      bus->AddContextHandler(this, event, &SyncDiskGUITrayImp::OnBusMessage);
    } else {
      bus->RemoveContextHandler(this, event, &SyncDiskGUITrayImp::OnBusMessage);
    }
    bus->Release();
  }
}

// icon_shown_ is set only when the shell accepted the icon, so a refused add is tried again, with
// all these steps, by the next Init.
void SyncDiskGUITrayImp::Init() {
  if (icon_shown_) return;
  tray_.Load();
  tray_.RemoveAllIcons();
  menu_.SetOwnerWindow(tray_.CreateHiddenWindow());
  menu_.SetClickHandler(true);
  LoadIcons();
  icon_shown_ = tray_.AddIcon(AgentWindow(), rest_icon_, LoadPlatformText(L"TRAYTIP_TIP_TITLE").c_str(), icon_id_) != 0;
  GetTrayAgent()->set_listener(this);
  Subscribe(true);
}

void SyncDiskGUITrayImp::Uninit() {
  menu_.Uninit();
  menu_.SetClickHandler(false);
  Subscribe(false);
  tray_.RemoveAllIcons();
  icon_shown_ = false;
}

void SyncDiskGUITrayImp::StartTimer(UINT_PTR timer_id, UINT period_ms) {
  // Only a timer the system accepted is recorded, so TimerRunning reflects real timers.
  if (SetTimer(AgentWindow(), timer_id, period_ms, nullptr)) timers_.insert(timer_id);
}

// Kills and forgets even a timer armed elsewhere on the agent window, such as the login-retry
// timer, which never entered timers_.
void SyncDiskGUITrayImp::StopTimer(UINT_PTR timer_id) {
  KillTimer(AgentWindow(), timer_id);
  timers_.erase(timer_id);
}

// Passes the tip already stored for the icon, so only the picture changes.
void SyncDiskGUITrayImp::ShowCurrentTip(HICON icon) { tray_.ModifyIcon(icon, tray_.GetTip(icon_id_), icon_id_); }

void SyncDiskGUITrayImp::StopAnimation() {
  StopTimer(kTrayAnimationTimer);
  ShowCurrentTip(plain_icon_);
}

void SyncDiskGUITrayImp::ShowRestIcon(UINT period_ms) {
  // Lets a rest request made before Init still find its icon.
  if (!rest_icon_) LoadIcons();
  ShowCurrentTip(rest_icon_);
  // A period of 0 shows 224 and arms nothing, leaving any pending rest timer as it is.
  if (period_ms != 0) StartTimer(kTrayRestIconTimer, period_ms);
}

void SyncDiskGUITrayImp::ShowNextFrame() {
  if (frames_.empty()) return;
  // Wraps to 0 after the last frame; with four frames the ticks show 225, 226, 227, 228, 225 and
  // so on.
  if (frame_index_ > frames_.size() - 1) frame_index_ = 0;
  ShowCurrentTip(frames_[frame_index_]);
  ++frame_index_;
}

LRESULT SyncDiskGUITrayImp::OnNotify(WPARAM, LPARAM lparam) {
  switch (static_cast<UINT>(lparam)) {
    case WM_MOUSEMOVE:
      // While syncing the tip tells what is being synced; signed out, how to sign in; otherwise
      // the program's name.
      if (host_->LoginState() == kGuiSignedOut) {
        tray_.SetTip((default_tip_ + L"\n" + LoadPlatformText(L"TRAYTIP_TIP_NOBINDED")).c_str(), icon_id_);
      } else if (host_->LoginState() != kGuiSyncing) {
        tray_.SetTip(default_tip_.c_str(), icon_id_);
      }
      break;
    case WM_LBUTTONDBLCLK:
      host_->ShowLoginWnd(0);
      break;
    case WM_RBUTTONUP:
      menu_.Show();
      break;
    case NIN_BALLOONUSERCLICK:
      host_->OpenSyncFolder();
      break;
    default:
      break;
  }
  return 0;
}

// Clearing icon_shown_ makes Init run in full, so the icon comes back as 224 with the default tip
// whatever tip or frame it had.
LRESULT SyncDiskGUITrayImp::OnTaskbarCreatedMessage(WPARAM, LPARAM) {
  tray_.RemoveAllIcons();
  icon_shown_ = false;
  Init();
  return 1;
}

LRESULT SyncDiskGUITrayImp::OnCommand(WPARAM, LPARAM) { return 1; }

LRESULT SyncDiskGUITrayImp::OnTimer(UINT_PTR timer_id) {
  switch (timer_id) {
    case kTrayRestIconTimer:
      ShowCurrentTip(plain_icon_);
      StopTimer(kTrayRestIconTimer);
      break;
    case kTrayAnimationTimer:
      ShowNextFrame();
      break;
    case kTrayLoginRetryTimer:
      // The timer keeps ticking until the state is signing in and SetLoggingInTip succeeds; in any
      // other state it is left running.
      if (host_->LoginState() == kGuiSigningIn && host_->SetLoggingInTip()) StopTimer(kTrayLoginRetryTimer);
      break;
    case kTrayBalloonTimer:
      // Takes the shown balloon down by showing an empty one with a short timeout.
      tray_.ShowBalloon(L"", L"", kBalloonDownTimeoutMs, nullptr);
      StopTimer(kTrayBalloonTimer);
      break;
    default:
      break;
  }
  return 0;
}

void SyncDiskGUITrayImp::OnBusMessage(void* context, DWORD message, LPARAM param) {
  auto* self = static_cast<SyncDiskGUITrayImp*>(context);
  // A null parameter carries no record, so there is nothing to dispatch or free.
  if (!param) return;
  switch (message) {
    case EVT_TRAY_BALLOON: self->OnTrayBalloon(reinterpret_cast<TrayBalloonRecord*>(param)); break;
    case EVT_SPACE_INFO: self->OnSpaceInfo(reinterpret_cast<SpaceInfoRecord*>(param)); break;
    case EVT_DIR_OVERSIZE: self->OnDirOversize(reinterpret_cast<DirOversizeRecord*>(param)); break;
    default: break;
  }
}

void SyncDiskGUITrayImp::OnTrayBalloon(TrayBalloonRecord* record) {
  if (!record) return;
  // Owning the record first frees it on every path, including kinds that show nothing.
  std::unique_ptr<TrayBalloonRecord> owned(record);
  switch (record->kind) {
    case 1:
      if (host_->ShowTrayTips()) {
        // Keeps the icon shown before the balloon: ShowBalloon puts icon 229 beside the text, and
        // SetIcon restores the previous icon right after.
        const _NOTIFYICONDATAEXW* stored = tray_.Find(icon_id_);
        HICON shown = stored ? stored->hIcon : nullptr;
        tray_.ShowBalloon(record->text.c_str(), record->title.c_str(), kTrayBalloonMs, plain_icon_);
        tray_.SetIcon(icon_id_, shown);
        StartTimer(kTrayBalloonTimer, kTrayBalloonDownMs);
      }
      break;
    case 2:
      tray_.SetTip((record->title.str() + L"\n" + record->text.str()).c_str(), icon_id_);
      break;
    case 3:
      switch (record->value1) {
        case kStartAnimation:
          // Never animate over an empty frame list.
          if (frames_.empty()) LoadIcons();
          StartTimer(kTrayAnimationTimer, kTrayAnimationMs);
          break;
        case kStopAndRest:
          StopAnimation();
          // Equal values show 224 and leave it; different ones switch to 229 after 200 ms.
          // Example: values 1 and 2 arm the rest timer.
          ShowRestIcon(record->value2 == record->value3 ? 0 : kRestBeforePlainMs);
          break;
        case kStopBoth:
          // The rest timer is killed first so it cannot later replace the plain icon with 229
          // again.
          StopTimer(kTrayRestIconTimer);
          StopAnimation();
          break;
        case kStopAnimation:
          // Unlike kStopBoth, leaves a pending rest timer running.
          StopTimer(kTrayAnimationTimer);
          ShowCurrentTip(plain_icon_);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void SyncDiskGUITrayImp::OnSpaceInfo(SpaceInfoRecord* record) {
  if (!record) return;
  std::unique_ptr<SpaceInfoRecord> owned(record);
  host_->SetSpace(record->used, record->total);
}

void SyncDiskGUITrayImp::OnDirOversize(DirOversizeRecord* record) {
  if (!record) return;
  std::unique_ptr<DirOversizeRecord> owned(record);
  // One notice at a time: the dialog runs a nested loop in which more notices may arrive.
  if (oversize_open_) return;
  oversize_open_ = true;
  // Stored before the dialog opens so it shows the notice's figures; a notice dropped above frees
  // its record without touching them.
  host_->SetSpace(record->used, record->total);
  RunOversizeDialog(record->size);
  oversize_open_ = false;
}

void SyncDiskGUITrayImp::RunOversizeDialog(uint64_t item_size) {
  // The test seam replaces the modal dialog entirely.
  if (oversize_dialog_for_testing_) {
    oversize_dialog_for_testing_(item_size);
    return;
  }
  CDirOverSizeWnd dialog(host_);
  dialog.set_item_size(item_size);
  dialog.Open(kDirSizeOverLayout, nullptr, L"");
}

void SyncDiskGUITrayImp::SetOversizeDialogForTesting(std::function<void(uint64_t item_size)> run) {
  oversize_dialog_for_testing_ = std::move(run);
}

SyncDiskGUITrayImp& SyncDiskGUITray() {
  // Made once on the heap and never deleted, so its destructor does not run at process exit.
  static SyncDiskGUITrayImp* tray = new SyncDiskGUITrayImp(ProductTrayHost(), ThisModule());
  return *tray;
}
