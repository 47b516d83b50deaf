/*
 * Implements ITrayWindows by passing each call to the process's tray controller, the
 * folder-missing dialog, the message box or the bubble tip. ProgramTrayWindows hands out a single
 * function-local static instance that holds no state of its own. Each dialog is a local object
 * that is shown, and its answer is read once the showing call returns.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayWindows.h"

#include "VOReduRozoGUI/SyncDiskGUI/tray/BubbleTip.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirMissWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/MsgBox.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayImp.h"

namespace {

// The identifier of a notice's one button (what it returns is not read).
const int32_t kNoticeButton = 1;

class ProductTrayWindows : public ITrayWindows {
 public:
  void InitTray() override { SyncDiskGUITray().Init(); }
  void UninitTray() override { SyncDiskGUITray().Uninit(); }
  void StopTrayAnimation() override { SyncDiskGUITray().StopAnimation(); }
  // The dialog is local, so choice() reads the answer from this one showing, after Open has
  // returned.
  int RunDirMissWnd() override {
    CDirMissWnd dialog(ProductTrayHost());
    dialog.Open(kDirMissLayout, nullptr, L"");
    return dialog.choice();
  }
  void ShowMessageBox(const std::wstring& caption, const std::wstring& title, const std::wstring& text,
                      const std::wstring& button) override {
    // A notice has exactly one button, so the count passed to Show is 1, and Show's result is
    // dropped.
    const MsgBoxButton buttons[] = {{kNoticeButton, button}};
    SyncDiskMsgBox box;
    box.Show(nullptr, text.c_str(), title.c_str(), caption.c_str(), buttons, 1);
  }
  int AskMessageBox(xu::Element* parent, const std::wstring& caption, const std::wstring& title, const std::wstring& text,
                    const std::vector<MsgBoxButton>& buttons) override {
    SyncDiskMsgBox box;
    // The identifier of the pressed button is the answer, not its index; the tests show -1 when
    // the box is closed.
    return box.Show(parent, text.c_str(), title.c_str(), caption.c_str(), buttons.data(), buttons.size());
  }
  void ShowBubbleTip(xu::Element* parent, const std::wstring& text, xu::Element* anchor) override {
    ::ShowBubbleTip(parent, text, anchor);
  }
};

}  // namespace

ITrayWindows* ProgramTrayWindows() {
  // The object is built on the first call and destroyed at process exit, so every caller shares
  // one object.
  static ProductTrayWindows windows;
  return &windows;
}
