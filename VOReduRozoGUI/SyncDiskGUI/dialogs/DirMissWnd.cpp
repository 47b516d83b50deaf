/*
 * Builds the folder-missing dialog once its layout is made: it looks up the buttons, radios and
 * texts, fills in the account name and the folder, and checks ReStart first. Clicking the text
 * beside a radio checks that radio. OK turns the group's selected name into choice_, and Cancel
 * sets it to cancelled; both then close the window. OnEnd removes the handlers and drops the
 * element references.
 */
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirMissWnd.h"

#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"

const wchar_t kDirMissLayout[] = L"platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd";

CDirMissWnd::~CDirMissWnd() = default;

BOOL CDirMissWnd::OnCreated() {
  if (!CXUWindow::OnCreated()) return FALSE;
  xu::Element* root = window_.get();
  // An element missing from the layout leaves its reference null, and each use below checks it.
  FindChildAs(root, L"BtnOK", &ok_);
  FindChildAs(root, L"BtnCancel", &cancel_);
  FindChildAs(root, L"ReBind", &rebind_);
  FindChildAs(root, L"ReStart", &restart_);
  FindChildAs(root, L"Dir", &dir_);
  FindChildAs(root, L"Name", &name_);
  FindChildAs(root, L"RadioBtnGroup", &group_);

  const std::wstring folder = host_->SyncFolder();
  if (name_) name_->SetText(host_->DisplayName());
  if (dir_) dir_->SetText(folder);
  // The folder is the texts' argument, never their format: a path may hold '%'.
  Ref<xu::Element> rebind_text;
  Ref<xu::Element> restart_text;
  FindChildAs(root, L"StcReBind", &rebind_text);
  FindChildAs(root, L"StcReStart", &restart_text);
  if (rebind_text) rebind_text->SetText(tessel::WNStringBundle::Format(LoadPlatformText(L"DIRMISSWND_REBIND"), {folder}));
  if (restart_text) {
    restart_text->SetText(tessel::WNStringBundle::Format(LoadPlatformText(L"DIRMISSWND_RESTART"), {folder}));
  }

  // OK alone must never sign the user out: the choice that changes nothing (put the folder back
  // first) is the one made until the user picks another.
  if (restart_) restart_->SetChecked(true);

  AddHandler(rebind_text.get(), xu::kEventClick, &CDirMissWnd::OnReBindText);
  AddHandler(restart_text.get(), xu::kEventClick, &CDirMissWnd::OnReStartText);
  AddHandler(ok_.get(), xu::kEventButtonClick, &CDirMissWnd::OnOK);
  AddHandler(cancel_.get(), xu::kEventButtonClick, &CDirMissWnd::OnCancel);
  return TRUE;
}

void CDirMissWnd::OnReBindText(xu::Event&) {
  if (rebind_) rebind_->SetChecked(true);
}

void CDirMissWnd::OnReStartText(xu::Event&) {
  if (restart_) restart_->SetChecked(true);
}

void CDirMissWnd::OnOK(xu::Event&) {
  const std::wstring selected = group_ ? group_->Selected() : std::wstring();
  // Names compare ordinally, ignoring case; when neither matches, choice_ keeps what it held,
  // which is kDirMissCancelled unless set before.
  if (CompareStringOrdinal(selected.c_str(), -1, L"ReBind", -1, TRUE) == CSTR_EQUAL) {
    choice_ = kDirMissReBind;
  } else if (CompareStringOrdinal(selected.c_str(), -1, L"ReStart", -1, TRUE) == CSTR_EQUAL) {
    choice_ = kDirMissReStart;
  }
  if (window_) window_->Close();
}

void CDirMissWnd::OnCancel(xu::Event&) {
  choice_ = kDirMissCancelled;
  if (window_) window_->Close();
}

// Handlers are removed and the element references released when the window ends; host_ is not
// owned and is left as it is.
void CDirMissWnd::OnEnd(xu::Event&) {
  RemoveAllHandlers();
  ok_ = nullptr;
  cancel_ = nullptr;
  rebind_ = nullptr;
  restart_ = nullptr;
  group_ = nullptr;
  dir_ = nullptr;
  name_ = nullptr;
}
