#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Button.h"

// The settings window's Account page ("AccountPage"): the bound view ("BindedAccountPage": the
// account's name and number, and a logout button) while syncing or signing in with the saved
// account, else the unbound view ("NoBindedAccountPage": a button that opens the login window).
// Its buttons act at once; it has nothing to apply on OK.
//
// GUI thread only. Owned by the settings window; drives the settings controller.
class CAccountSettingUi : public CXUUiBase {
 public:
  CAccountSettingUi() = default;
  ~CAccountSettingUi() override = default;

  BOOL Attach(xu::Element* element) override;
  BOOL Detach() override;
  // Shows the view of the current login state.
  void Refresh();

 private:
  void OnLogout(xu::Event& event);
  void OnLogin(xu::Event& event);

  Ref<xu::Element> bound_view_;
  Ref<xu::Element> unbound_view_;
  Ref<xu::Button> logout_;
  Ref<xu::Element> account_;
  Ref<xu::Button> login_;
};
