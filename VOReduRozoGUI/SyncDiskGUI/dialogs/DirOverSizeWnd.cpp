/*
 * Fills the out-of-space notice once its layout is made. The title names the account, shortened
 * when the full name is wider than the title, and the description gives the free space and the
 * item's size. The acknowledge button closes the window, the link asks the host to open the space
 * page, and OnEnd removes the handlers and drops the references.
 */
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirOverSizeWnd.h"

#include "VOReduRozoGUI/SyncDiskGUI/program/ShortAccountName.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

const wchar_t kDirSizeOverLayout[] = L"platformxtml:VOReduRozoTrayMenu.xml|DirSizeOver";

// Clamped instead of wrapping: used 1200 of a total of 1000 gives 0, not 2^64 - 200.
uint64_t FreeSpace(uint64_t used, uint64_t total) { return used > total ? 0 : total - used; }

CDirOverSizeWnd::~CDirOverSizeWnd() = default;

BOOL CDirOverSizeWnd::OnCreated() {
  if (!CXUWindow::OnCreated()) return FALSE;
  xu::Element* root = window_.get();
  FindChildAs(root, L"BtnKnown", &known_);
  FindChildAs(root, L"Title", &title_);
  FindChildAs(root, L"DirSize", &dir_size_);
  FindChildAs(root, L"DespLnk", &link_);
  if (title_) {
    // The whole name where the title has room for it; a long one is shortened.
    const std::wstring format = LoadPlatformText(L"DIROVERSIZEWND_TITLE");
    std::wstring title = tessel::WNStringBundle::Format(format, {host_->DisplayName()});
    // The text's width is measured against the title element's own width.
    if (title_->TextWidth(title) > title_->GetSize().cx) {
      title = tessel::WNStringBundle::Format(format, {ShortAccountName(host_->DisplayName())});
    }
    title_->SetText(title);
  }
  if (dir_size_) {
    const uint64_t free_space = FreeSpace(host_->SpaceUsed(), host_->SpaceTotal());
    // item_size_ is read here, so set_item_size has to come before Open.
    dir_size_->SetText(tessel::WNStringBundle::Format(LoadPlatformText(L"DIROVERSIZEWND_DESP"),
                                                      {FormatSize(free_space), FormatSize(item_size_)}));
  }
  AddHandler(known_.get(), xu::kEventButtonClick, &CDirOverSizeWnd::OnKnown);
  AddHandler(link_.get(), xu::kEventClick, &CDirOverSizeWnd::OnSpaceLink);
  return TRUE;
}

void CDirOverSizeWnd::OnKnown(xu::Event&) {
  if (window_) window_->Close();
}

void CDirOverSizeWnd::OnSpaceLink(xu::Event&) { host_->OpenWebPage(L"/Lumo_space"); }

void CDirOverSizeWnd::OnEnd(xu::Event&) {
  RemoveAllHandlers();
  known_ = nullptr;
  title_ = nullptr;
  dir_size_ = nullptr;
  link_ = nullptr;
}
