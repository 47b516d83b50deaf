#pragma once

#include <windows.h>

#include <memory>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Edit.h"

class CProxySettingUi;

// Download types of the common record.
enum DownloadType : uint32_t {
  kDownloadFirst = 1,    // no limit
  kNetworkFirst = 2,     // the transfer manager adjusts the speed itself
  kDownloadUserSpeed = 3,  // the user's limit ("EditDownSpeed")
};

// The settings window's Network page ("NetworkPage"): how downloads use the network
// ("DownSetting": download first, network first, or the user's speed limit in "EditDownSpeed",
// stored as typed, in the transfer manager's unit) and the proxy panel inside it.
//
// GUI thread only. Owned by the settings window; owns the proxy panel.
class CNetworkSettingUi : public CXUUiBase {
 public:
  CNetworkSettingUi();
  ~CNetworkSettingUi() override;

  // Looks its elements up, attaches the proxy panel (made on the first attach) and shows the
  // stored values.
  BOOL Attach(xu::Element* element) override;
  // Detaches and deletes the proxy panel too.
  BOOL Detach() override;
  // The proxy panel's Apply, then the download columns: what changed in one store.
  void Apply();

  CProxySettingUi* proxy_panel() const { return proxy_.get(); }

 private:
  void Load();
  void ReleaseElements();
  void OnUserSpeedChanged(xu::Event& event);
  // Stores the download type and speed the radio group shows; the mask of what changed.
  uint32_t ApplyDownloadSetting();

  Ref<xu::RadioGroup> down_setting_;
  Ref<xu::RadioGroup> up_setting_;  // held, never read or written
  Ref<xu::Radio> download_first_;
  Ref<xu::Radio> network_first_;
  Ref<xu::Radio> user_speed_;
  Ref<xu::Edit> speed_;
  std::unique_ptr<CProxySettingUi> proxy_;
};
