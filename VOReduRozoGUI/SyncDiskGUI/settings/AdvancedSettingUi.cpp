/*
 * Drives the settings window's Advanced page. While syncing, Load first refreshes the bound
 * account's sync folder from the row the engine stored, then shows it; the edit and button are
 * enabled only while bound. OnChangeDir asks a folder browser for a folder and refuses a pick
 * whose drive is not fixed with the controller's folder error box; otherwise it only writes the
 * proposed sync folder into the edit. Apply, on the window's OK, passes a changed folder to the
 * controller's MoveSyncFolder, and only while syncing. The browser and drive-type query are
 * file-level function objects that SetShellForTesting replaces; when they are empty, the shell
 * browser and GetDriveTypeW are used.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/AdvancedSettingUi.h"

#include <cwchar>

#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/SyncFolderPick.h"

namespace {

UINT SystemDriveType(const std::wstring& root) { return GetDriveTypeW(root.c_str()); }

CAdvancedSettingUi::PickFolderFn g_pick_folder;
CAdvancedSettingUi::DriveTypeFn g_drive_type;

}  // namespace

void CAdvancedSettingUi::SetShellForTesting(PickFolderFn pick_folder, DriveTypeFn drive_type) {
  g_pick_folder = std::move(pick_folder);
  g_drive_type = std::move(drive_type);
}

BOOL CAdvancedSettingUi::Attach(xu::Element* element) {
  CXUUiBase::Attach(element);
  FindChildAs(root_.get(), L"EditDir", &folder_);
  FindChildAs(root_.get(), L"BtnChangeDir", &change_);
  Load();
  AddHandler(change_.get(), xu::kEventButtonClick, &CAdvancedSettingUi::OnChangeDir);
  return 1;
}

BOOL CAdvancedSettingUi::Detach() {
  RemoveAllHandlers();
  folder_ = nullptr;
  change_ = nullptr;
  CXUUiBase::Detach();
  return 1;
}

void CAdvancedSettingUi::Load() {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const uint32_t state = controller.login_state();
  const bool bound = state == kGuiSyncing || state == kGuiSigningIn;
  if (state == kGuiSyncing && controller.engine()) {
    // The engine stores a new folder only once it has moved the folder there: the stored row
    // is the truth, also after a move it refused.
    ConfigRecord& current = controller.current_config();
    ConfigRecord stored;
    // A number that does not parse gives 0, which skips the engine lookup and keeps the current
    // path.
    const uint32_t account = static_cast<uint32_t>(wcstoul(current.strVUNumber.c_str(), nullptr, 10));
    if (account != 0 && controller.engine()->GetVUConfig(account, stored) && !stored.strLocalPath.empty()) {
      current.strLocalPath = stored.strLocalPath;
    }
  }
  if (folder_) {
    folder_->SetText(bound ? controller.current_config().strLocalPath : std::wstring());
    folder_->Enable(bound);
  }
  if (change_) change_->Enable(bound);
}

void CAdvancedSettingUi::OnChangeDir(xu::Event&) {
  HWND owner = root_ && root_->WindowHandle() ? GetAncestor(root_->WindowHandle(), GA_ROOT) : nullptr;
  const PickFolderFn pick = g_pick_folder ? g_pick_folder : PickFolderFn(&PickFolderWithShell);
  const std::wstring picked = pick(owner, LoadPlatformText(L"SELECTDIR_TITLE"));
  if (picked.empty()) return;
  const std::wstring root = std::wstring(1, picked[0]) + L":\\";
  const DriveTypeFn drive_type = g_drive_type ? g_drive_type : DriveTypeFn(&SystemDriveType);
  if (drive_type(root) != DRIVE_FIXED) {
    SyncDiskSetting().ShowFolderErrorBox(CSyncDiskSettingImp::FolderRefusal::kNotFixedDisk, picked);
    return;
  }
  if (folder_) folder_->SetText(SyncFolderForPick(picked, SyncDiskSetting().current_config().strVUNumber));
}

void CAdvancedSettingUi::Apply() {
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const std::wstring folder = folder_ ? folder_->GetText() : std::wstring();
  // Exact comparison: a folder that differs only in letter case is a change too.
  if (controller.login_state() != kGuiSyncing || folder.empty() || folder == controller.current_config().strLocalPath) {
    return;
  }
  controller.MoveSyncFolder(folder);
}
