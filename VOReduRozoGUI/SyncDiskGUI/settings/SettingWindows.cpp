#include "VOReduRozoGUI/SyncDiskGUI/settings/SettingWindows.h"

#include "Util/ComObject.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinMgr.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskGUISettingUi.h"

namespace {

// The skin manager's notification window title.
const wchar_t kSkinWindowTitle[] = L"{71268CCC-B5CB-45d8-B3B7-3F0906431EF1}";

class SettingWindowsImp : public ISettingWindows {
 public:
  void ShowSettingWindow() override { SettingWindow().Show(); }
  void CloseSettingWindow() override { SettingWindow().Close(); }

  void InitSkins() override {
    if (skins_ || FAILED(CreateSkinMgr(IID_IDSkinMgr, reinterpret_cast<void**>(&skins_)))) return;
    // The program follows the suite's skin (it is not its source) through the shared
    // configuration, and applies the stored one without saving it.
    skins_->Init(0, kSkinWindowTitle, 0, nullptr);
    skins_->AddElement(kSkinWindowClass, L"Lumo_Window");
    skins_->AddElement(kSkinWindowClass, L"Lumo_MsgBox");
    skins_->SetSkin(kSkinApplyStored, 0, 0);
  }
  void UninitSkins() override {
    if (!skins_) return;
    skins_->Uninit();
    utils::ComRelease(&skins_);
  }

 private:
  IDSkinMgr* skins_ = nullptr;
};

SettingWindowsImp g_setting_windows;

}  // namespace

CSyncDiskGUISettingUi& SettingWindow() {
  static CSyncDiskGUISettingUi window;
  return window;
}

void InstallSettingWindows() { SetSettingWindows(&g_setting_windows); }
