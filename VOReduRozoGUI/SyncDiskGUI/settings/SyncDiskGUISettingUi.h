#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "VOReduRozoGUI/platform/XUGlue.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/Window.h"

class CGeneralSettingUi;
class CAccountSettingUi;
class CNetworkSettingUi;
class CAdvancedSettingUi;

// The settings window ("platformxtml:VOReduRozoGUISetting.xml|SyncDiskGUISetting"): a tab
// control over four pages (General, Account, Network with its proxy panel, Advanced), OK to
// apply the pages that were shown and Cancel to drop everything. The object lives as long as the
// program; the window is built on each opening and torn down on each closing, and a page object
// is made when its tab is first chosen and deleted with the window.
//
// GUI thread only. Owns its pages; the pages read and write the settings controller.
class CSyncDiskGUISettingUi {
 public:
  // Page numbers of SelectTab.
  enum Page { kGeneral = 1, kAccount = 2, kNetwork = 3, kProxy = 4, kAdvanced = 5 };

  CSyncDiskGUISettingUi();
  ~CSyncDiskGUISettingUi();
  CSyncDiskGUISettingUi(const CSyncDiskGUISettingUi&) = delete;
  CSyncDiskGUISettingUi& operator=(const CSyncDiskGUISettingUi&) = delete;

  // The tray menu's "Setting": brings an open window forward (restored) or builds and shows a
  // new one; every opening starts on the General tab.
  void Show();
  // Builds the window and binds its buttons, tabs and messages. FALSE when the layout cannot be
  // built (the window then stays absent).
  BOOL Create();
  // Selects the tab of page 1 to 5 (raising the tab change); another number, or a tab the
  // layout lacks, selects nothing.
  void SelectTab(int page);
  // Detach of every page that exists.
  void DetachPages();
  // Tears the window down without applying anything.
  void Close();

  // Inspection (tests): the window while it exists, and the pages made so far.
  xu::Window* window() const { return window_.get(); }
  CGeneralSettingUi* general_page() const { return general_.get(); }
  CAccountSettingUi* account_page() const { return account_.get(); }
  CNetworkSettingUi* network_page() const { return network_.get(); }
  CAdvancedSettingUi* advanced_page() const { return advanced_.get(); }

 private:
  void OnOK(xu::Event& event);
  void OnCancel(xu::Event& event);
  void OnTabChanged(xu::Event& event);
  static int OnWindowMessage(CSyncDiskGUISettingUi* self, xu::Element* source, xu::Message& message);
  // The page element `name` inside "TabContainer" (null when missing).
  xu::Element* PageElement(const wchar_t* name) const;

  Ref<xu::Window> window_;
  Ref<xu::TabCtrl> tabs_;
  Ref<xu::Button> ok_;
  Ref<xu::Button> cancel_;
  Ref<xu::Element> container_;
  std::vector<Ref<xu::Element>> elements_;
  CXUEventListenerHelper<CSyncDiskGUISettingUi> events_;
  CXUMessageListenerPtr<CSyncDiskGUISettingUi> messages_;
  uint32_t message_token_ = 0;
  std::unique_ptr<CGeneralSettingUi> general_;
  std::unique_ptr<CAccountSettingUi> account_;
  std::unique_ptr<CNetworkSettingUi> network_;
  std::unique_ptr<CAdvancedSettingUi> advanced_;
};
