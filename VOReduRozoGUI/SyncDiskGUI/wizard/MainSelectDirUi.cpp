/*
 * Shows the folder step of the wizard and lets the user pick another sync folder through a folder
 * browser that tests can replace. Attach looks the page's elements up by name and hooks the change
 * link to ChangeDir; Show fills them from the settings controller each time the page appears.
 * ChangeDir turns a picked path into the account's sync folder, hands it to the controller, and on
 * acceptance updates the label and sets folder_changed_. Detach and the destructor drop the
 * element references.
 */
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainSelectDirUi.h"

#include "Util/CoreLog.h"
#include "VOReduRozo/syncfolder/DefaultSyncFolder.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/SyncFolderPick.h"

namespace {

const uint32_t kLogModule = 34;

// A function-local static, built on first use; an empty std::function here means the shell browser
// is used.
CSyncDiskGUIMainSelectDirUi::FolderBrowser& BrowserForTesting() {
  static CSyncDiskGUIMainSelectDirUi::FolderBrowser browser;
  return browser;
}

}  // namespace

void CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting(FolderBrowser browser) {
  BrowserForTesting() = std::move(browser);
}

CSyncDiskGUIMainSelectDirUi::~CSyncDiskGUIMainSelectDirUi() { ReleaseElements(); }

void CSyncDiskGUIMainSelectDirUi::ReleaseElements() {
  select_dir_ = nullptr;
  stc_main_dir_ = nullptr;
  stc_change_dir_ = nullptr;
  face_ = nullptr;
  name_ = nullptr;
}

// Elements missing from the layout leave their Ref null, and Show and ChangeDir check each one
// before use.
BOOL CSyncDiskGUIMainSelectDirUi::Attach(xu::Element* root) {
  CXUUiBase::Attach(root);
  FindChildAs(root, L"SelectDir", &select_dir_);
  FindChildAs(root, L"StcMainDir", &stc_main_dir_);
  FindChildAs(root, L"StcChangeDir", &stc_change_dir_);
  FindChildAs(root, L"Face", &face_);
  FindChildAs(root, L"Name", &name_);
  AddHandler(stc_change_dir_.get(), xu::kEventClick, &CSyncDiskGUIMainSelectDirUi::ChangeDir);
  return TRUE;
}

// Handlers go first, then the element references, then the base class detaches.
BOOL CSyncDiskGUIMainSelectDirUi::Detach() {
  RemoveAllHandlers();
  ReleaseElements();
  return CXUUiBase::Detach();
}

// The page's data is read again on every show, so a LocalPath changed since the last show is
// displayed.
void CSyncDiskGUIMainSelectDirUi::Show(int show) {
  if (select_dir_) select_dir_->Show(show != 0);
  if (!show) return;
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  // An account without a folder gets the default one when syncing starts: the step names it.
  std::wstring folder = controller.LocalPath();
  // The default folder is only displayed; it is not written to the controller here.
  if (folder.empty()) {
    LogPrintfW(__FILE__, kLogModule, L"The ZizoVada Dir's Empty");
    folder = DefaultSyncFolder();
  }
  if (stc_main_dir_) stc_main_dir_->SetText(folder);
  if (face_) face_->SetImage(controller.FacePictureOrDefault(L""));
  if (name_) name_->SetText(controller.GetDisplayName());
}

void CSyncDiskGUIMainSelectDirUi::ChangeDir(xu::Event& event) {
  (void)event;
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const std::wstring title = LoadPlatformText(L"SELECTDIR_TITLE");
  // The owner is null when the page has no root.
  HWND owner = root_ ? root_->WindowHandle() : nullptr;
  std::wstring picked;
  if (BrowserForTesting()) {
    // A false return is a cancel and leaves the page and the controller untouched.
    if (!BrowserForTesting()(owner, title, &picked)) return;
  } else {
    picked = PickFolderWithShell(owner, title);
  }
  // An empty result, such as a cancelled shell browser, changes nothing.
  if (picked.empty()) return;
  // The account's number is part of the folder: per the tests, picking D:\X with number 10001
  // gives D:\X\Lumo\10001.
  const std::wstring folder = SyncFolderForPick(picked, controller.VUNumber());
  // A refused folder keeps the old label and leaves folder_changed_ as it was.
  if (!controller.CheckAndSetSyncDir(folder)) return;
  if (stc_main_dir_) stc_main_dir_->SetText(folder);
  folder_changed_ = 1;
}
