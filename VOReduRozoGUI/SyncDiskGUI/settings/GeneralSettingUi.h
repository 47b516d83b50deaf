#pragma once

#include <windows.h>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/CheckButton.h"

// The settings window's General page ("GeneralPage"): start with the computer ("CheckBtnStartUp",
// the AutoLogin value) and show tray tips ("CheckBtnShowTip", the common record's
// uiShowTrayTips). It writes only on the window's OK, only what changed.
//
// GUI thread only. Owned by the settings window; reads and writes the settings controller.
class CGeneralSettingUi : public CXUUiBase {
 public:
  CGeneralSettingUi() = default;
  ~CGeneralSettingUi() override = default;

  // Looks the two boxes up under `element` and shows the stored values.
  BOOL Attach(xu::Element* element) override;
  BOOL Detach() override;
  // The settings window's OK: AutoLogin through the controller when the first box changed, the
  // tray-tip column when the second did, then one store of the changed columns.
  void Apply();

 private:
  Ref<xu::CheckButton> start_up_;
  Ref<xu::CheckButton> show_tip_;
};
