#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"

// What the proxy panel shows and what its Apply compares with the stored common record: the
// edits' texts as the user left them, the chosen type and whether the proxy needs a user name
// and password. One record for the process; every attach of the panel reloads it. The password
// is not here: the panel object keeps it while it is attached and wipes it when it goes.
struct ProxyPageState {
  std::wstring server;
  std::wstring port;
  std::wstring user_name;
  uint32_t type = 0;
  uint32_t need_password = 0;
};
ProxyPageState& GetProxyPageState();

// Proxy types of the common record.
enum ProxyType : uint32_t {
  kProxyNone = 1,
  kProxySystem = 2,  // Internet Explorer's settings
  kProxyHttp = 3,
  kProxySocks5 = 5,
};

// The proxy panel ("ProxyPage") of the Network page: the proxy type ("ComboProxy": none, the
// system's, HTTP, SOCKS5), and for HTTP and SOCKS5 the server, port, user name and password.
// The password field is a password edit: the stored password is never shown in clear.
//
// GUI thread only. Owned by the Network page, which applies it first on OK.
class CProxySettingUi : public CXUUiBase {
 public:
  CProxySettingUi() = default;
  ~CProxySettingUi() override;

  // Fills the type list, binds the list and the four edits and shows the stored values.
  BOOL Attach(xu::Element* element) override;
  BOOL Detach() override;
  // Stores the six proxy columns into the common record when any of them changed; returns the
  // mask of the changed ones, which the Network page hands to the engine with its own.
  uint32_t Apply();

  // The port shown for an empty port text: 80 for HTTP, 1080 for SOCKS5, 0 for other types.
  static uint32_t DefaultPort(uint32_t type);
  // The password as the panel holds it (empty once detached).
  const std::wstring& password() const { return password_text_; }

 private:
  // The stored record into the state, then ShowState.
  void Load();
  // The fields as the state's type calls for them.
  void ShowState();
  void ClearFields();
  void ShowCredentials();
  void OnTypeChanged(xu::Event& event);
  void OnServerChanged(xu::Event& event);
  void OnPortChanged(xu::Event& event);
  void OnUserNameChanged(xu::Event& event);
  void OnPasswordChanged(xu::Event& event);
  // The user typed a user name or password: the proxy needs them exactly while one is given.
  void UpdateNeedPassword();
  void WipePassword();

  Ref<xu::Combo> combo_;
  Ref<xu::Edit> address_;
  Ref<xu::Edit> port_;
  Ref<xu::Edit> user_name_;
  Ref<xu::Edit> password_;
  Ref<xu::Element> user_name_label_;
  Ref<xu::Element> password_label_;
  Ref<xu::Element> address_label_;
  Ref<xu::Element> port_label_;
  std::wstring password_text_;  // the password edit's text, or the stored one, while attached
};

// The decimal number at the start of `text` (0 when it starts with no digit; numbers beyond
// 32 bits give the largest one).
uint32_t LeadingDecimal(const std::wstring& text);
