/*
 * Drives the settings window's General page. Attach looks up the two check boxes and checks them
 * from the controller's AutoLogin value and the common record's uiShowTrayTips. Apply compares
 * each box with its stored value, updates uiShowTrayTips in the record and collects its column
 * bit. It then makes one controller call: SetAutoLogin with the collected mask when the start box
 * changed, else SaveCommonConfig, and that only when some column changed.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/GeneralSettingUi.h"

#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"

BOOL CGeneralSettingUi::Attach(xu::Element* element) {
  CXUUiBase::Attach(element);
  start_up_ = nullptr;
  show_tip_ = nullptr;
  FindChildAs(root_.get(), L"CheckBtnStartUp", &start_up_);
  FindChildAs(root_.get(), L"CheckBtnShowTip", &show_tip_);
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  if (start_up_) start_up_->SetChecked(controller.GetAutoLogin() != 0);
  if (show_tip_) show_tip_->SetChecked(controller.common_config().uiShowTrayTips != 0);
  return 1;
}

BOOL CGeneralSettingUi::Detach() {
  RemoveAllHandlers();
  start_up_ = nullptr;
  show_tip_ = nullptr;
  return CXUUiBase::Detach();
}

void CGeneralSettingUi::Apply() {
  // A box the layout lacks changes nothing.
  // What changed reaches the engine in one call.
  CSyncDiskSettingImp& controller = SyncDiskSetting();
  const bool start_up_changed = start_up_ && start_up_->IsChecked() != (controller.GetAutoLogin() != 0);
  ConfigRecord& common = controller.common_config();
  uint32_t mask = 0;
  if (show_tip_) {
    const bool show_tip = show_tip_->IsChecked();
    if (show_tip != (common.uiShowTrayTips != 0)) {
      common.uiShowTrayTips = show_tip ? 1 : 0;
      mask |= kConfigShowTrayTips;
    }
  }
  if (start_up_changed) {
    controller.SetAutoLogin(start_up_->IsChecked() ? 1 : 0, mask);
  } else if (mask != 0) {
    controller.SaveCommonConfig(mask);
  }
}
