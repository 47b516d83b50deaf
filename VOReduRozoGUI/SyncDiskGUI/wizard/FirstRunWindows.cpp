/*
 * Implements IFirstRunWindows over one login window and one wizard, held as members of a single
 * heap object that ProgramFirstRunWindows creates on first call and never deletes. RunLoginWnd
 * opens the login window and returns its outcome after Open returns. Showing and ending the login
 * window act only while its window element exists.
 */
#include "VOReduRozoGUI/SyncDiskGUI/wizard/FirstRunWindows.h"

#include "VOReduRozoGUI/SyncDiskGUI/login/LoginWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainUi.h"

namespace {

class CFirstRunWindows : public IFirstRunWindows {
 public:
  void ShowWizard(int step) override { wizard_.ShowWizard(step); }
  void CloseWizard() override { wizard_.Close(); }
  int RunLoginWnd() override {
    login_.Open(kLoginWndLayout, nullptr, L"");
    return static_cast<int>(login_.outcome());
  }
  void ShowOpenLoginWnd() override {
    if (xu::Window* window = login_.GetWindowElement()) window->ShowWindowCommand(SW_SHOW);
  }
  void EndLoginWnd() override {
    if (xu::Window* window = login_.GetWindowElement()) window->Close();
  }

 private:
  CLoginWnd login_;
  CSyncDiskGUIMainUi wizard_;
};

}  // namespace

IFirstRunWindows* ProgramFirstRunWindows() {
  static CFirstRunWindows* windows = new CFirstRunWindows();
  return windows;
}
