#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Edit.h"

// The settings window's Advanced page ("AdvancedPage"): the bound account's sync folder
// ("EditDir") and a button that picks another one ("BtnChangeDir"). Picking only proposes the
// folder; the window's OK hands it to the controller and the engine, which moves the folder on
// its own thread, and only while the account is syncing.
//
// GUI thread only. Owned by the settings window.
class CAdvancedSettingUi : public CXUUiBase {
 public:
  // The shell's folder browser: the chosen folder, or an empty text when cancelled.
  using PickFolderFn = std::function<std::wstring(HWND owner, const std::wstring& title)>;
  // GetDriveTypeW of a drive root ("D:\").
  using DriveTypeFn = std::function<UINT(const std::wstring& root)>;

  CAdvancedSettingUi() = default;
  ~CAdvancedSettingUi() override = default;

  BOOL Attach(xu::Element* element) override;
  BOOL Detach() override;
  // The settings window's OK: a changed folder, checked by the controller, goes to the engine.
  void Apply();

  // Test seam: the folder browser and the drive-type query (null: the system's).
  static void SetShellForTesting(PickFolderFn pick_folder, DriveTypeFn drive_type);

 private:
  void Load();
  void OnChangeDir(xu::Event& event);

  Ref<xu::Edit> folder_;
  Ref<xu::Button> change_;
};
