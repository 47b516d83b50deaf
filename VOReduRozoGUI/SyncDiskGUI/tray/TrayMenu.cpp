#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayMenu.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "Util/NetworkState.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/xu/Progress.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

namespace {

const wchar_t kBindHead[] = L"platformxtml:VOReduRozoTrayMenu.xml|BindHead";
const wchar_t kNoBindHead[] = L"platformxtml:VOReduRozoTrayMenu.xml|NoBindHead";
const wchar_t kAvatarOffline[] = L"platformres:avatar-default-offline.png";

// The two display options the menu turns on, and the display value of its items (the toolkit
// keeps them as given).
const int kMenuOptionFirst = 1;
const int kMenuOptionSecond = 2;
const int kItemDisplayValue = 3;

// The head's inner margin, and where its figures and bar go when the figures take a row of
// their own under the face.
const int kHeadInset = 12;
const int kWideSizeTop = 56;
const int kWideSizeBarTop = 76;

// Below this much use the bar shows a sliver rather than an empty track.
const uint64_t kSmallUseBytes = 62914560;  // 60 MiB

const std::array<TrayMenuItem, SyncDiskGUITrayMenu::kItemCount> kItems = {{
    {L"Open", L"TRAYMENU_OPEN", nullptr, 1, 1},
    {L"Continue", L"TRAYMENU_CONTINUE", L"platformres:TrayMenu\\manu-icon-play.png", 1, 0},
    {L"STOP", L"TRAYMENU_STOP", L"platformres:TrayMenu\\manu-icon-pause.png", 1, 1},
    {L"Setting", L"TRAYMENU_SETTING", L"platformres:TrayMenu\\manu-icon-setting.png", 1, 1},
    {L"Help", L"TRAYMENU_HELP", nullptr, 1, 1},
    {L"Feedback", L"TRAYMENU_FEEDBACK", nullptr, 1, 1},
    {L"Exit", L"TRAYMENU_EXIT", nullptr, 0, 1},
}};

template <class T>
Ref<T> CreateAs(const wchar_t* class_name) {
  Ref<tessel::RefObject> object;
  if (FAILED(xu::CreateObject(class_name, &object))) return Ref<T>();
  return Ref<T>(dynamic_cast<T*>(object.get()));
}

}  // namespace

int SpaceBarValue(uint64_t used, uint64_t total) {
  if (total == 0) return -1;
  if (used <= kSmallUseBytes) return 3;
  // Whole percent rounded down, in integers: a floating-point form gives 49 for a half on x87
  // (the 32-bit build), where 0.01 rounds differently.
  if (used >= total) return 100;
  if (used <= UINT64_MAX / 100) return static_cast<int>(used * 100 / total);
  return static_cast<int>(used / (total / 100));
}

POINT PlaceMenuAtCursor(POINT cursor, SIZE menu, SIZE screen) {
  POINT at = cursor;
  if (screen.cx < at.x + menu.cx) at.x -= menu.cx;
  if (screen.cy < at.y + menu.cy) at.y -= menu.cy;
  return at;
}

SyncDiskGUITrayMenu::SyncDiskGUITrayMenu(ITrayHost* host)
    : host_(host), handlers_(this), click_listener_(CXUEventListener<SyncDiskGUITrayMenu>::Create(this)), items_(kItems) {}

SyncDiskGUITrayMenu::~SyncDiskGUITrayMenu() {
  Uninit();
  click_listener_->SetCallback(nullptr);
  click_listener_->SetOwner(nullptr);
  if (popup_ && popup_->IsOpen()) popup_->Close();
}

void SyncDiskGUITrayMenu::SetClickHandler(bool enabled) {
  click_listener_->SetCallback(enabled ? &SyncDiskGUITrayMenu::OnMenuClickSink : nullptr);
}

int SyncDiskGUITrayMenu::OnMenuClickSink(SyncDiskGUITrayMenu* self, xu::Element*, xu::Event& event) {
  return static_cast<int>(self->OnMenuEvent(event.id, event.source));
}

TrayMenuItem* SyncDiskGUITrayMenu::Row(const wchar_t* name) {
  for (TrayMenuItem& item : items_) {
    if (wcscmp(item.name, name) == 0) return &item;
  }
  return nullptr;
}

void SyncDiskGUITrayMenu::SetVisible(const wchar_t* name, bool visible) {
  if (TrayMenuItem* row = Row(name)) row->visible = visible ? 1 : 0;
}

Ref<xu::Element> SyncDiskGUITrayMenu::BuildHead(uint32_t login_state) {
  const bool bound = login_state == kGuiSyncing || login_state == kGuiSigningIn;
  Ref<xu::Element> head;
  if (FAILED(CreateElementFromXtml(bound ? kBindHead : kNoBindHead, nullptr, &head)) || !head) return head;
  xu::Element* face = head->Find(L"Face");
  if (!bound) {
    if (xu::Element* bind = head->Find(L"StcBind")) {
      handlers_.AddHandler(bind, xu::kEventClick, [](SyncDiskGUITrayMenu* self, xu::Event&) {
        self->host_->ShowLoginWnd(0);
      });
    }
    if (face) face->SetImage(kAvatarOffline);
    SetVisible(L"Open", false);
    SetVisible(L"STOP", false);
    SetVisible(L"Continue", false);
    return head;
  }
  if (face) {
    std::wstring picture;
    if (!IsNetworkConnected() || login_state == kGuiSigningIn) {
      face->SetImage(kAvatarOffline);
    } else if (host_->FacePicture(&picture)) {
      face->SetImage(picture);
    } else {
      face->SetImage(kDefaultFacePicture);
    }
  }
  if (xu::Element* name = head->Find(L"Name")) name->SetText(host_->DisplayName());
  const uint64_t used = host_->SpaceUsed();
  const uint64_t total = host_->SpaceTotal();
  if (xu::Element* size = head->Find(L"Size")) {
    // Without the engine's report of the total nothing is shown rather than a wrong figure.
    size->SetText(total ? FormatSize(used) + L"/" + FormatSize(total) : std::wstring());
    // Figures too wide for their place beside the face take the row under it, across the head,
    // and the bar moves down below them.
    if (size->TextWidth(size->GetText()) > size->GetSize().cx) {
      const SIZE whole = head->GetSize();
      size->SetPos(kHeadInset, kWideSizeTop);
      size->SetSize(whole.cx - 2 * kHeadInset, size->GetSize().cy);
      if (xu::Element* bar = head->Find(L"SizePG")) bar->SetPos(bar->GetPos().x, kWideSizeBarTop);
    }
  }
  const int bar = SpaceBarValue(used, total);
  if (bar >= 0) {
    if (xu::Element* found = head->Find(L"SizePG")) {
      if (auto* progress = found->As<xu::Progress>()) {
        progress->SetRange(0, 100);
        progress->SetValue(bar);
      }
    }
  }
  SetVisible(L"STOP", host_->Paused() == 0);
  SetVisible(L"Continue", host_->Paused() == 1);
  SetVisible(L"Open", true);
  return head;
}

void SyncDiskGUITrayMenu::Show() {
  popup_ = nullptr;
  head_ = nullptr;
  handlers_.RemoveAll();

  Ref<xu::PopupMenu> menu = CreateAs<xu::PopupMenu>(L"PopupMenu");
  if (!menu) return;
  menu->SetStyle(L"Lumo_MenuEx");
  menu->SetOption(kMenuOptionFirst, 1);
  menu->SetOption(kMenuOptionSecond, 1);
  menu->SetWidth(kMenuWidth);
  Ref<xu::MenuItem> title = CreateAs<xu::MenuItem>(L"MenuItem");
  if (!title) return;
  title->SetName(L"Title");
  menu->AppendChild(title.get());

  Ref<xu::Element> head = BuildHead(host_->LoginState());
  if (head) title->SetContent(head.get());

  for (const TrayMenuItem& row : items_) {
    if (!row.visible) continue;
    Ref<xu::MenuItem> item = CreateAs<xu::MenuItem>(L"MenuItem");
    if (!item) continue;
    item->SetName(row.name);
    item->SetText(LoadPlatformText(row.text_key));
    if (row.icon) item->SetIcon(row.icon);
    item->SetHeight(kItemHeight);
    item->SetAutoWidth(true);
    item->SetDisplayValue(kItemDisplayValue);
    menu->AppendChild(item.get());
    if (row.separator_after) menu->AddSeparator(L"Lumo_menuSeperator");
  }

  const SIZE size = menu->GetSize();
  handlers_.AddHandler(menu.get(), xu::kEventEnd, &SyncDiskGUITrayMenu::OnMenuClosed);
  click_listener_->SubscribeTo(menu.get(), xu::kEventButtonClick);

  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  point_ = PlaceMenuAtCursor(cursor, size, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});

  popup_ = menu;
  head_ = head;
  // A menu opened from a notification icon: the shell's tray window has the foreground and the
  // keyboard. The icon's own window takes the foreground first and owns the menu; the menu then
  // has the keys and closes when the user clicks elsewhere. (A message posted to that window
  // once the menu has ended follows in OnMenuClosed, the shell's known need after such a menu.)
  if (owner_window_ && IsWindow(owner_window_)) {
    SetForegroundWindow(owner_window_);
    SetWindowLongPtrW(menu->OwnHandle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner_window_));
  }
  SetForegroundWindow(menu->OwnHandle());
  menu->Open(point_.x, point_.y);
  PostMessageW(menu->OwnHandle(), WM_NULL, 0, 0);
}

HRESULT SyncDiskGUITrayMenu::OnMenuEvent(uint32_t event_id, xu::Element* sender) {
  if (event_id != xu::kEventButtonClick || !sender) return E_FAIL;
  auto* item = dynamic_cast<xu::MenuItem*>(sender);
  if (!item) return E_FAIL;
  const std::wstring name = item->Name();
  if (name == L"Open") {
    host_->OpenSyncFolder();
  } else if (name == L"STOP") {
    SetVisible(L"Continue", true);
    SetVisible(L"STOP", false);
    if (host_->Paused() != 1) {
      host_->SetPaused(1);
      host_->PauseEngine();
    }
  } else if (name == L"Continue") {
    SetVisible(L"Continue", false);
    SetVisible(L"STOP", true);
    if (host_->Paused() != 0) {
      host_->SetPaused(0);
      host_->ContinueEngine();
    }
  } else if (name == L"Setting") {
    host_->ShowSettingWindow();
  } else if (name == L"Help") {
    host_->OpenWebPage(L"/Lumo_faq");
  } else if (name == L"Feedback") {
    host_->OpenWebPage(L"/Lumo_support");
  } else if (name == L"Exit") {
    host_->ExitApp();
  }
  return 0;
}

void SyncDiskGUITrayMenu::OnMenuClosed(xu::Event&) {
  popup_ = nullptr;
  head_ = nullptr;
  if (owner_window_ && IsWindow(owner_window_)) PostMessageW(owner_window_, WM_NULL, 0, 0);
}

void SyncDiskGUITrayMenu::Uninit() { handlers_.RemoveAll(); }
