#pragma once

#include <windows.h>

#include <cstdint>

#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainAdvertisePage.h"
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainBindAccountUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainSelectDirUi.h"
#include "VOReduRozoGUI/platform/XUGlue.h"
#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Window.h"

extern const wchar_t kWizardLayout[];  // "platformxtml:VOReduRozoGUIMain.xml|SyncDiskGUIMain"

// The first-run wizard: the start page with its slides (step 1), the bind step in which the user
// signs in (3: choose a logged-in account, 4: type account and password, 8: the account bound
// already; 5, 6 and 9 are the looks of a failed, running and ended login), and the folder step
// (7) whose finish button starts syncing and opens the folder. The wizard decides which page
// and which buttons show; the three pages do the work.
//
// While a login runs (step 6) the line under the inputs counts the seconds it has waited, and
// Cancel stays enabled: a slow sign-on server can take many seconds to answer or to time out.
//
// One object for the whole process (the first-run window group); the window exists from the
// first ShowWizard to Close, and is made again by the next ShowWizard. GUI thread only.
class CSyncDiskGUIMainUi : public tessel::ITimerCallback {
 public:
  static constexpr UINT kLoginProgressTimer = 1;

  CSyncDiskGUIMainUi();
  virtual ~CSyncDiskGUIMainUi();
  CSyncDiskGUIMainUi(const CSyncDiskGUIMainUi&) = delete;
  CSyncDiskGUIMainUi& operator=(const CSyncDiskGUIMainUi&) = delete;

  // Builds the window, attaches the pages and subscribes the buttons; 1 when the window exists.
  virtual BOOL Create(int step);
  virtual BOOL DetachPages();

  // Shows the window (made when missing) raised and centred, at `step` (0 means 1).
  void ShowWizard(int step);
  // Sets the window up for one step; nothing while the window does not exist.
  void GoToStep(int step);
  // Tears the window down; nothing while it does not exist.
  void Close();

  // What the tests look at.
  xu::Window* window() const { return root_.get(); }
  CSyncDiskGUIMainAdvertisePage& advertise_page() { return advertise_page_; }
  CSyncDiskGUIMainBindAccountUi& bind_page() { return bind_page_; }
  CSyncDiskGUIMainSelectDirUi& select_dir_page() { return select_dir_page_; }
  uint32_t back_step() const { return back_step_; }
  uint32_t next_step() const { return next_step_; }
  bool login_progress_running() const { return login_seconds_ >= 0; }

  // The login's progress line, once a second while step 6 shows.
  void OnTimer(UINT id) override;

 private:
  // The marks of the navigation bar for the bind step or the folder step.
  void MarkBindStep();
  void MarkFolderStep();
  // The panel of the bind and folder steps in place of the start page.
  void EnterSettingPanel();
  void SetDefault(xu::Button* button);
  void Redraw();
  // The exit question: true when the user confirmed.
  bool ConfirmExit();
  void ReleaseElements();
  void StartLoginProgress();
  void StopLoginProgress();

  void OnCloseRequest(xu::Event& event);
  void OnStartUsing(xu::Event& event);
  void OnStepBack(xu::Event& event);
  void OnBind(xu::Event& event);
  void OnStepNext(xu::Event& event);
  void OnCancel(xu::Event& event);
  void OnComplete(xu::Event& event);

  Ref<xu::Window> root_;
  Ref<xu::Element> start_page_;
  Ref<xu::Element> main_begin_setting_;
  Ref<xu::Element> setting_title_;
  Ref<xu::Button> btn_start_using_;
  Ref<xu::Button> step_back_;
  Ref<xu::Button> step_next_;
  Ref<xu::Button> btn_bind_;
  Ref<xu::Button> btn_cancel_;
  Ref<xu::Button> btn_complete_;
  Ref<xu::Element> image_bind_;
  Ref<xu::Element> stc_bind_;
  Ref<xu::Element> image_dir_;
  Ref<xu::Element> stc_dir_;
  Ref<xu::Element> stc_login_fail_;
  Ref<xu::Element> panel_login_;
  Ref<xu::Element> stc_logging_in_;
  Ref<xu::Element> advertise_root_;
  CSyncDiskGUIMainBindAccountUi bind_page_;
  CSyncDiskGUIMainSelectDirUi select_dir_page_;
  CSyncDiskGUIMainAdvertisePage advertise_page_;
  CXUEventListenerHelper<CSyncDiskGUIMainUi> handlers_;
  uint32_t back_step_ = 1;
  uint32_t next_step_ = 0;
  int login_seconds_ = -1;  // seconds the running login has waited; -1 while none runs
};
