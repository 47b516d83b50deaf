#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/login/LoginInput.h"
#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "services/sso/KTSSOTicket.h"

extern const wchar_t kLoginWndLayout[];  // "platformxtml:VOReduRozoTrayMenu.xml|LoginWnd"

// The login window: a user whose account this computer knows signs in again. The account box
// lists the sign-on layer's saved accounts with their face pictures (an entry can be deleted
// from the drop-down), the password goes into the secure password edit, and the login button
// asks the sign-on layer for a ticket. The outcome comes back as bus message 343: on success the
// window starts syncing through the settings controller, or opens the first-run wizard at its
// folder step when the account signs in on this computer for the first time; failures show
// their text, tip or question.
//
// One object, owned by the first-run window group, lives as long as the process; the settings
// controller opens it modally (Open) and reads outcome() afterwards. GUI thread only: element
// events, the secure edit's notices and message 343 all arrive there.
class CLoginWnd : public CXUWindow {
 public:
  // outcome(): how the last opening ended.
  enum Outcome : uint32_t {
    kOutcomeClosed = 0,    // closed without a successful login
    kOutcomeLoggedIn = 1,
    kOutcomeFailed = 2,    // the last attempt failed (wrong password, network error)
  };

  CLoginWnd();
  ~CLoginWnd() override;

  uint32_t outcome() const { return outcome_; }

  // The window's own handlers (public for the tests that drive the window).
  void OnLoginClick(xu::Event& event);
  void OnLoginResult(uint32_t code);

  // What the tests look at.
  const std::vector<SSOSavedAccountInfo>& saved_accounts() const { return saved_; }
  const CLoginInput& input() const { return input_; }
  bool logging_in() const { return frame_ && !frame_->IsEnabled(); }

 protected:
  void OnEnd(xu::Event& event) override;
  BOOL OnCreated() override;

 private:
  void LoadSavedAccounts();
  // Index of the first saved account whose account text is `text` (exact), or -1.
  int FindSavedAccount(const std::wstring& text) const;
  // The face picture of an account number (or of a text that names none), or the default.
  std::wstring FacePicture(const std::wstring& name);
  // The account number of the box's text: a saved account's number, else the text's value.
  uint32_t CurrentAccountNumber() const;
  void ShowResultLook();
  void ReleaseElements();

  void OnCancelClick(xu::Event& event);
  void OnForgetPasswordClick(xu::Event& event);
  void OnSignUpClick(xu::Event& event);
  void OnAccountChanged(xu::Event& event);
  void OnAccountDropDown(xu::Event& event);
  void OnAccountDeleted(xu::Event& event);
  void OnApplyClick(xu::Event& event);
  static int OnInputPanelMessage(CLoginWnd* self, xu::Element* source, xu::Message& message);
  static void OnBusMessage(void* context, DWORD message, LPARAM param);

  Ref<xu::Button> btn_login_;
  Ref<xu::Button> cancel_;
  Ref<xu::Combo> id_;
  Ref<xu::Edit> psw_;
  Ref<xu::Element> sign_up_;
  Ref<xu::Element> forget_password_;
  Ref<xu::Element> face_;
  Ref<xu::Element> frame_;
  Ref<xu::Element> stc_wrong_;
  Ref<xu::Element> apply_tip_;
  Ref<xu::Element> apply_;
  CLoginInput input_;
  std::vector<SSOSavedAccountInfo> saved_;
  CXUMessageListenerPtr<CLoginWnd> input_listener_;
  Ref<xu::Element> input_panel_;
  uint32_t input_listener_token_ = 0;
  bool subscribed_ = false;
  uint32_t outcome_ = kOutcomeClosed;
};
