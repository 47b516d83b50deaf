#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/login/LoginInput.h"
#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "services/sso/KTSSOTicket.h"

// The suite's quick-login entry ("VUQuickLoginInfo" of the shared configuration): the account
// another program of the suite signed in last, which the bind page offers alone.
struct QuickLoginEntry {
  std::wstring name;          // at most 19 characters
  std::wstring account_text;  // decimal digits
  uint32_t account_number = 0;
};

// Reads an entry as the suite writes it: the name as 20 wide characters at byte 0, the account
// number as wide decimal text of 16 characters at byte 40, the value 2 at byte 72. Only an entry
// of at least 76 bytes whose value is 2 and whose number text is terminated within its 16
// characters and is 1 to 10 decimal digits of a number from 1 to 4294967295 is taken; anything
// else is no entry.
bool ParseQuickLoginEntry(const uint8_t* data, size_t size, QuickLoginEntry* entry);

// The height of the list's frame for `count` accounts: 66 for one, 129 for two, 192 for more.
int AccountListHeight(size_t count);

// The bind step of the first-run wizard: a first-time user signs in with the account this
// computer is to be bound to. Three parts on one panel: the accounts already logged in elsewhere
// in the suite (one click signs in with one), the input part (account, secure password edit and
// links, as in the login window), and the bound account after a successful login with a link to
// bind another one. Login results (bus message 343) move the wizard on: the folder step on
// success, the failure steps otherwise.
//
// Lives inside the wizard object; attached to the wizard's "MainBeginSetting" element when the
// window is made, detached when it closes. GUI thread only.
class CSyncDiskGUIMainBindAccountUi : public CXUUiBase {
 public:
  // Which part is shown.
  enum Mode : uint32_t {
    kModeSelect = 0,  // the logged-in accounts
    kModeInput = 1,   // account and password
    kModeBound = 2,   // the account signed in already
  };
  // Where the quick-login entry comes from: its bytes, false when there is none.
  using QuickLoginReader = std::function<bool(std::vector<uint8_t>* bytes)>;

  CSyncDiskGUIMainBindAccountUi();
  ~CSyncDiskGUIMainBindAccountUi() override;

  BOOL Attach(xu::Element* root) override;
  BOOL Detach() override;

  // The four looks of the wizard's steps 3, 4, 8 and 1 or 7.
  void ShowSelect();
  void ShowInput();
  void ShowBound();
  void HideAll();
  // Starts a login with the shown part: 1 when a request went out (the wizard then shows that
  // it is logging in), else 0.
  int Bind();
  void OnLoginResult(uint32_t code);

  uint32_t mode() const { return mode_; }
  uint32_t quick_login_match() const { return quick_login_match_; }
  const std::vector<SSOAccountInfo>& accounts() const { return accounts_; }
  const CLoginInput& input() const { return input_; }

  // Test seam: the quick-login entry's source (null: the process's shared configuration object,
  // KTConfigFile::SharedCommonConfig; none while it does not exist).
  static void SetQuickLoginReaderForTesting(QuickLoginReader reader);

 private:
  void EnterLoggingInLook();
  // The wizard's login-failed line (step 5) says what failed: the text of `key`.
  void SetLoginFailText(const wchar_t* key);
  void ReleaseElements();
  HRESULT DrawRow(xu::Element* row, int index, int sub_item, uint32_t flags);

  void OnUseOtherAccount(xu::Event& event);
  void OnUseLoggedAccount(xu::Event& event);
  void OnReBind(xu::Event& event);
  void OnForgetPassword(xu::Event& event);
  void OnSignUp(xu::Event& event);
  void OnApply(xu::Event& event);
  void OnItemClick(xu::Event& event);
  static int OnInputPanelMessage(CSyncDiskGUIMainBindAccountUi* self, xu::Element* source, xu::Message& message);
  static int OnCustomDraw(CSyncDiskGUIMainBindAccountUi* self, xu::Element* row, int index, int sub_item,
                          uint32_t flags);
  static void OnBusMessage(void* context, DWORD message, LPARAM param);

  uint32_t mode_ = kModeSelect;
  Ref<xu::Element> select_account_;
  Ref<xu::Element> input_account_;
  Ref<xu::Element> binded_account_;
  Ref<xu::Element> sign_up_;
  Ref<xu::Element> forget_password_;
  Ref<xu::Element> use_other_account_;
  Ref<xu::Element> use_logged_account_;
  Ref<xu::Edit> edit_name_;
  Ref<xu::Edit> edit_password_;
  Ref<xu::Element> list_view_contain_;
  Ref<xu::ListView> account_list_view_;
  Ref<xu::Element> rebind_;
  Ref<xu::Element> stc_wrong_;
  Ref<xu::Element> stc_desp_;
  Ref<xu::Element> apply_tip_;
  Ref<xu::Element> apply_;
  Ref<CXUListViewEvent<CSyncDiskGUIMainBindAccountUi>> list_listener_;
  CLoginInput input_;
  std::vector<SSOAccountInfo> accounts_;
  uint32_t quick_login_match_ = 0;
  CXUMessageListenerPtr<CSyncDiskGUIMainBindAccountUi> input_listener_;
  std::vector<std::pair<Ref<xu::Element>, uint32_t>> input_sources_;
  uint32_t attempt_account_ = 0;  // the account of the last login attempt
  bool subscribed_ = false;
};
