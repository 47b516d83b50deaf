/*
 * Builds the settings window from its layout on Show and wires close requests, OK, Cancel, Escape
 * and tab changes to handlers. Page objects are made only when their tab is selected and are reset
 * whenever a window is built or closed, so each opening starts from the stored values. OK applies
 * the pages that exist, then closes. Close is the one teardown path: Cancel, Escape, OK, the
 * destructor and Show, for a window the toolkit destroyed, all end there.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskGUISettingUi.h"

#include "VOReduRozoGUI/SyncDiskGUI/settings/AccountSettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/AdvancedSettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/GeneralSettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/NetworkSettingUi.h"

namespace {

const wchar_t kSettingLayout[] = L"platformxtml:VOReduRozoGUISetting.xml|SyncDiskGUISetting";

// The tab buttons of SelectTab's page numbers 1 to 5 (the proxy panel has no page of its own).
const wchar_t* TabButtonName(int page) {
  switch (page) {
    case CSyncDiskGUISettingUi::kGeneral: return L"Tab_General";
    case CSyncDiskGUISettingUi::kAccount: return L"Tab_Account";
    case CSyncDiskGUISettingUi::kNetwork: return L"Tab_Network";
    case CSyncDiskGUISettingUi::kProxy: return L"Tab_Proxy";
    case CSyncDiskGUISettingUi::kAdvanced: return L"Tab_Advanced";
    default: return nullptr;
  }
}

// Makes the page object on first use and attaches it to its element (again on every selection,
// so the page shows the stored values each time).
template <class TPage>
void AttachPage(std::unique_ptr<TPage>* page, xu::Element* element) {
  if (!*page) page->reset(new TPage());
  (*page)->Attach(element);
}

}  // namespace

// The message listener is made once for the object's whole life and is attached to each new window
// in Create.
CSyncDiskGUISettingUi::CSyncDiskGUISettingUi() : events_(this) {
  messages_ = CXUMessageListener<CSyncDiskGUISettingUi>::Create(this);
}

CSyncDiskGUISettingUi::~CSyncDiskGUISettingUi() {
  Close();
  // Close has already removed the listener from any window; this also unhooks it from the object
  // being destroyed.
  messages_->SetCallback(nullptr);
  messages_->SetOwner(nullptr);
}

void CSyncDiskGUISettingUi::Show() {
  // A window the toolkit ended behind our back (its shut-down) is gone: build a new one.
  if (window_ && window_->IsDestroyed()) Close();
  if (window_) {
    // A hidden window is shown first, and SW_RESTORE then brings back a minimized one.
    if (!window_->IsVisible()) window_->ShowWindowCommand(SW_SHOW);
    window_->ShowWindowCommand(SW_RESTORE);
  } else {
    if (!Create()) return;
    window_->Place();
  }
  window_->ShowWindowCommand(SW_SHOW);
  // Every Show, including one for a window already open, starts on the General tab.
  SelectTab(kGeneral);
}

BOOL CSyncDiskGUISettingUi::Create() {
  // Page objects from an earlier window are dropped so that none stays attached to that window's
  // elements.
  general_.reset();
  account_.reset();
  network_.reset();
  advanced_.reset();
  elements_.clear();

  Ref<xu::Element> root;
  if (FAILED(CreateElementFromXtml(kSettingLayout, nullptr, &root)) || !root || !root->As<xu::Window>()) {
    // A window made despite a failed result is closed rather than left open without handlers.
    if (root && root->As<xu::Window>()) root->As<xu::Window>()->Close();
    return FALSE;
  }
  window_ = root->As<xu::Window>();
  FindChildAs(window_.get(), L"PageOK", &ok_);
  FindChildAs(window_.get(), L"PageCancel", &cancel_);
  FindTabCtrlMain(window_.get(), &tabs_);
  FindChildAs(window_.get(), L"TabContainer", &container_);
  // The tab control shows its pages inside this container.
  if (tabs_) tabs_->SetContainer(container_.get());

  events_.AddHandler(window_.get(), xu::kEventOwnCloseRequest, &CSyncDiskGUISettingUi::OnCancel);
  events_.AddHandler(ok_.get(), xu::kEventButtonClick, &CSyncDiskGUISettingUi::OnOK);
  events_.AddHandler(cancel_.get(), xu::kEventButtonClick, &CSyncDiskGUISettingUi::OnCancel);
  events_.AddHandler(tabs_.get(), xu::kEventTabChanged, &CSyncDiskGUISettingUi::OnTabChanged);

  messages_->SetCallback(&CSyncDiskGUISettingUi::OnWindowMessage);
  message_token_ = messages_->AttachTo(window_.get());

  // elements_ holds references to the window and its page container while the window is open.
  elements_.push_back(Ref<xu::Element>(window_.get()));
  if (container_) elements_.push_back(container_);
  return TRUE;
}

void CSyncDiskGUISettingUi::SelectTab(int page) {
  const wchar_t* name = TabButtonName(page);
  // Page numbers outside the switch, or a window without a tab control, select nothing.
  if (!name || !window_ || !tabs_) return;
  Ref<xu::TabButton> tab;
  if (FindChildAs(window_.get(), name, &tab)) tabs_->Select(tab.get());
}

void CSyncDiskGUISettingUi::DetachPages() {
  if (general_) general_->Detach();
  if (account_) account_->Detach();
  if (network_) network_->Detach();
  if (advanced_) advanced_->Detach();
}

xu::Element* CSyncDiskGUISettingUi::PageElement(const wchar_t* name) const {
  Ref<xu::Element> page;
  // Null when there is no container or it has no child with that name.
  return FindChildAs(container_.get(), name, &page) ? page.get() : nullptr;
}

void CSyncDiskGUISettingUi::OnTabChanged(xu::Event& event) {
  xu::Element* tab = event.GetProperty(L"pTabButton").AsObjectOf<xu::Element>();
  // Tab_Proxy matches none of the four names below, so its selection attaches no page.
  if (!tab) return;
  const std::wstring& name = tab->Name();
  if (name == L"Tab_General") {
    AttachPage(&general_, PageElement(L"GeneralPage"));
  } else if (name == L"Tab_Account") {
    AttachPage(&account_, PageElement(L"AccountPage"));
  } else if (name == L"Tab_Network") {
    AttachPage(&network_, PageElement(L"NetworkPage"));
  } else if (name == L"Tab_Advanced") {
    AttachPage(&advanced_, PageElement(L"AdvancedPage"));
  }
}

void CSyncDiskGUISettingUi::OnOK(xu::Event&) {
  // Only the pages that were shown have anything to apply; the Account page acts at once.
  if (general_) general_->Apply();
  if (network_) network_->Apply();
  if (advanced_) advanced_->Apply();
  Close();
}

void CSyncDiskGUISettingUi::OnCancel(xu::Event&) { Close(); }

int CSyncDiskGUISettingUi::OnWindowMessage(CSyncDiskGUISettingUi* self, xu::Element* source, xu::Message& message) {
  // Escape closes the window only when the message comes from the window itself, not from one of
  // its children.
  if (message.id == xu::kMessageEscape && source && source == self->window_.get()) self->Close();
  return 0;
}

void CSyncDiskGUISettingUi::Close() {
  // A second call does nothing, so Close may follow OK or Cancel again, as the destructor does.
  if (!window_) return;
  // Handlers are removed before the window closes, so its close request cannot call back into
  // OnCancel and Close.
  events_.RemoveAll();
  messages_->SetCallback(nullptr);
  if (message_token_) window_->RemoveMessageListener(message_token_);
  message_token_ = 0;
  // Keep the window alive until its own close has run: the call may come from its handlers.
  Ref<xu::Window> window = window_;
  window->Close();
  ok_ = nullptr;
  cancel_ = nullptr;
  tabs_ = nullptr;
  container_ = nullptr;
  // Pages are detached from their elements before their objects are destroyed.
  DetachPages();
  general_.reset();
  account_.reset();
  network_.reset();
  advanced_.reset();
  window_ = nullptr;
  elements_.clear();
}
