#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"

// The folder step of the first-run wizard (step 7): the signed-in account (face picture and
// display name) and the sync folder the account's configuration holds, with a link that picks
// another folder in the system's folder browser. A picked folder the settings controller accepts
// becomes the current account's LocalPath (in memory); the wizard's finish button starts syncing
// with it. The page never makes the folder: the engine does when syncing starts.
//
// Lives inside the wizard object; attached to the wizard's root when the window is made,
// detached when it closes. GUI thread only; the folder browser runs modally on it.
class CSyncDiskGUIMainSelectDirUi : public CXUUiBase {
 public:
  // The system's folder browser: the picked folder's path, or false when the user cancelled.
  using FolderBrowser = std::function<bool(HWND owner, const std::wstring& title, std::wstring* folder)>;

  CSyncDiskGUIMainSelectDirUi() = default;
  ~CSyncDiskGUIMainSelectDirUi() override;

  BOOL Attach(xu::Element* root) override;
  BOOL Detach() override;

  // 0 hides the page; anything else shows it with the account and its folder.
  void Show(int show);
  // The link: a folder from the browser, proposed to the controller.
  void ChangeDir(xu::Event& event);

  // 1 after the user picked a folder the controller accepted; the wizard reads it when finishing
  // and clears it in its bind steps.
  uint32_t folder_changed() const { return folder_changed_; }
  void set_folder_changed(uint32_t changed) { folder_changed_ = changed; }

  // Test seam: the browser to use (null: the system's, PickFolderWithShell).
  static void SetFolderBrowserForTesting(FolderBrowser browser);

 private:
  void ReleaseElements();

  Ref<xu::Element> select_dir_;
  Ref<xu::Element> stc_main_dir_;
  Ref<xu::Element> stc_change_dir_;
  Ref<xu::Element> face_;
  Ref<xu::Element> name_;
  uint32_t folder_changed_ = 0;
};
