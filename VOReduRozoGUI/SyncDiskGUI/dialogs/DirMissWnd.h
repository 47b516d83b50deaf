#pragma once

#include <cstdint>
#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"

class ITrayHost;

extern const wchar_t kDirMissLayout[];  // "platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd"

// What the user chose in the folder-missing dialog.
enum DirMissChoice : int32_t {
  kDirMissCancelled = 0,  // sign out (also when the dialog was closed otherwise)
  kDirMissReBind = 1,     // re-create the folder where it was and sync it again
  kDirMissReStart = 2,    // end the program (the user puts the folder back first)
};

// The modal dialog that the settings controller opens after a sign-in when the bound sync
// folder is gone: it names the account and the folder and offers two ways on as radio buttons,
// "ReBind" and "ReStart". Construct, Open(kDirMissLayout, no parent, empty caption), read
// choice(), destroy.
//
// GUI thread only. The host (the account and the folder) is not owned.
class CDirMissWnd : public CXUWindow {
 public:
  explicit CDirMissWnd(ITrayHost* host) : host_(host) {}
  ~CDirMissWnd() override;

  // Meaningful once Open has returned.
  int32_t choice() const { return choice_; }

  BOOL OnCreated() override;
  void OnEnd(xu::Event& event) override;

 private:
  void OnReBindText(xu::Event& event);
  void OnReStartText(xu::Event& event);
  void OnOK(xu::Event& event);
  void OnCancel(xu::Event& event);

  ITrayHost* host_;
  Ref<xu::Button> ok_;
  Ref<xu::Button> cancel_;
  Ref<xu::Radio> rebind_;
  Ref<xu::Radio> restart_;
  Ref<xu::RadioGroup> group_;
  Ref<xu::Element> dir_;
  Ref<xu::Element> name_;
  int32_t choice_ = kDirMissCancelled;
};
