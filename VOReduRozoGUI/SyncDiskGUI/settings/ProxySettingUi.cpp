/*
 * Implements the proxy panel and the LeadingDecimal parser. Load copies the stored proxy columns
 * into the process-wide ProxyPageState, keeping the password in the panel's own member. ShowState
 * then derives the combo selection and which edits and labels are enabled from that state. The
 * edit and combo handlers write the user's changes back into the state. Apply compares the state
 * and password with the common record column by column; if any differ, it writes all six and
 * returns the mask of the changed ones. Detach wipes the password and drops every element
 * reference.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/ProxySettingUi.h"

#include <limits>

#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

namespace {

// The entries of "ComboProxy", in list order.
struct ProxyEntry {
  const wchar_t* text_key;
  uint32_t type;
};
// A row's index is its position in the combo. ShowState maps a type to an index, and OnTypeChanged
// maps the shown text back to a type, both through this table.
const ProxyEntry kProxyEntries[] = {
    {L"SETTING_PROXY_NONE", kProxyNone},
    {L"SETTING_PROXY_IE", kProxySystem},
    {L"SETTING_PROXY_HTTP", kProxyHttp},
    {L"SETTING_PROXY_SOCKS5", kProxySocks5},
};

// The label colours ShowState sets: this grey for labels beside disabled fields, the other for
// enabled ones.
const xu::Argb kDisabledLabelColor = 0xFFA6A6A6;
const xu::Argb kEnabledLabelColor = 0xFF000000;

void SetLabelColor(xu::Element* label, xu::Argb color) {
  if (label) label->SetTextColor(color);
}

// Empties the edit before disabling it, so a type without fields shows no leftover text.
void ClearAndDisable(xu::Edit* edit) {
  if (!edit) return;
  edit->SetText(L"");
  edit->Enable(false);
}

void EnableWithText(xu::Edit* edit, const std::wstring& text) {
  if (!edit) return;
  edit->Enable(true);
  edit->SetText(text);
}

}  // namespace

ProxyPageState& GetProxyPageState() {
  static ProxyPageState state;
  return state;
}

// Accumulates in 64 bits so going past 32 bits can be detected. "12ab" stops at 'a' and gives 12.
// "99999999999" passes 4294967295 at its tenth digit and returns that maximum.
uint32_t LeadingDecimal(const std::wstring& text) {
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

// Types other than HTTP and SOCKS5 get 0, which Apply reads as "no default, keep the stored port".
uint32_t CProxySettingUi::DefaultPort(uint32_t type) {
  switch (type) {
    case kProxyHttp: return 80;
    case kProxySocks5: return 1080;
    default: return 0;
  }
}

BOOL CProxySettingUi::Attach(xu::Element* element) {
  CXUUiBase::Attach(element);
  FindChildAs(root_.get(), L"ComboProxy", &combo_);
  FindChildAs(root_.get(), L"EditAddr", &address_);
  FindChildAs(root_.get(), L"EditPort", &port_);
  FindChildAs(root_.get(), L"EditName", &user_name_);
  FindChildAs(root_.get(), L"EditPassword", &password_);
  FindChildAs(root_.get(), L"StcName", &user_name_label_);
  FindChildAs(root_.get(), L"StcPsw", &password_label_);
  FindChildAs(root_.get(), L"StcAddr", &address_label_);
  FindChildAs(root_.get(), L"StcPort", &port_label_);
  if (combo_) {
    // The list keeps its entries across attaches: it holds exactly these four, in this order.
    combo_->RemoveAll();
    for (const ProxyEntry& entry : kProxyEntries) {
      Ref<xu::ComboItem> item = xu::CreateObjectAs<xu::ComboItem>(xu::CLSID_XUComboItem, xu::CLSID_XUComboItem);
    if (!item) continue;
      item->SetText(LoadPlatformText(entry.text_key));
      combo_->AddItem(item.get());
    }
  }
  // Handlers are bound after the list is filled, and Load runs last to show the stored values.
  AddHandler(combo_.get(), xu::kEventComboSelChanged, &CProxySettingUi::OnTypeChanged);
  AddHandler(address_.get(), xu::kEventEditChanged, &CProxySettingUi::OnServerChanged);
  AddHandler(port_.get(), xu::kEventEditChanged, &CProxySettingUi::OnPortChanged);
  AddHandler(user_name_.get(), xu::kEventEditChanged, &CProxySettingUi::OnUserNameChanged);
  AddHandler(password_.get(), xu::kEventEditChanged, &CProxySettingUi::OnPasswordChanged);
  Load();
  return 1;
}

CProxySettingUi::~CProxySettingUi() { WipePassword(); }

void CProxySettingUi::WipePassword() {
  // Zeroes the characters in place before the swap releases the buffer; the swap also leaves the
  // string with no capacity.
  if (!password_text_.empty()) SecureZeroMemory(&password_text_[0], password_text_.size() * sizeof(wchar_t));
  std::wstring().swap(password_text_);
}

BOOL CProxySettingUi::Detach() {
  RemoveAllHandlers();
  // The password is kept only while the panel is open (Apply runs before the window goes).
  WipePassword();
  // Releases the held elements; the next Attach looks them all up again.
  combo_ = nullptr;
  address_ = nullptr;
  port_ = nullptr;
  user_name_ = nullptr;
  password_ = nullptr;
  user_name_label_ = nullptr;
  password_label_ = nullptr;
  address_label_ = nullptr;
  port_label_ = nullptr;
  return CXUUiBase::Detach();
}

void CProxySettingUi::Load() {
  const ConfigRecord& common = SyncDiskSetting().common_config();
  ProxyPageState& state = GetProxyPageState();
  // Each Load overwrites the whole state, so text left by a cancelled session is discarded.
  state.type = common.uiProxyType;
  state.need_password = common.uiNeedUserPwd;
  state.server = common.strProxyServer;
  // No port stored: the field is empty, so the chosen type's default shows.
  state.port = common.uiProxyPort ? std::to_wstring(common.uiProxyPort) : std::wstring();
  state.user_name = common.strProxyUsername;
  // Wipes the previous copy before it is replaced by the stored password.
  WipePassword();
  password_text_ = common.strProxyPassword;
  ShowState();
}

void CProxySettingUi::ClearFields() {
  ClearAndDisable(address_.get());
  ClearAndDisable(port_.get());
  ClearAndDisable(user_name_.get());
  ClearAndDisable(password_.get());
  SetLabelColor(user_name_label_.get(), kDisabledLabelColor);
  SetLabelColor(password_label_.get(), kDisabledLabelColor);
  SetLabelColor(address_label_.get(), kDisabledLabelColor);
  SetLabelColor(port_label_.get(), kDisabledLabelColor);
}

void CProxySettingUi::ShowState() {
  ClearFields();
  const ProxyPageState& state = GetProxyPageState();
  // Stays -1 for a type the table lacks (such as 4), so the combo shows no selection and every
  // field stays disabled.
  int entry = -1;
  for (int i = 0; i < static_cast<int>(sizeof(kProxyEntries) / sizeof(kProxyEntries[0])); ++i) {
    if (kProxyEntries[i].type == state.type) entry = i;
  }
  // Selecting may raise the selection change, which shows the state again: the fields are
  // filled after it.
  if (combo_) combo_->Select(entry);
  // Only HTTP and SOCKS5 have fields. They are filled after Select, so a nested ShowState started
  // by the selection change cannot clear them afterwards.
  if (state.type == kProxyHttp || state.type == kProxySocks5) {
    ClearFields();
    EnableWithText(address_.get(), state.server);
    SetLabelColor(address_label_.get(), kEnabledLabelColor);
    SetLabelColor(port_label_.get(), kEnabledLabelColor);
    // An empty port text shows the type's default. A stored port of 0 loads as "", so HTTP shows
    // "80".
    EnableWithText(port_.get(), state.port.empty() ? std::to_wstring(DefaultPort(state.type)) : state.port);
    ShowCredentials();
  }
  // Repaints the panel after the enable states and label colours change.
  if (root_) root_->Invalidate();
}

void CProxySettingUi::ShowCredentials() {
  // Showing the fields does not make the proxy need them: only the user's typing decides.
  const ProxyPageState& state = GetProxyPageState();
  EnableWithText(user_name_.get(), state.user_name);
  EnableWithText(password_.get(), password_text_);
  SetLabelColor(user_name_label_.get(), kEnabledLabelColor);
  SetLabelColor(password_label_.get(), kEnabledLabelColor);
}

void CProxySettingUi::OnTypeChanged(xu::Event&) {
  // Ignores a change that leaves nothing selected.
  if (!combo_ || combo_->GetSelectedIndex() < 0) return;
  const std::wstring text = combo_->SelectedText();
  uint32_t type = kProxyNone;
  for (const ProxyEntry& entry : kProxyEntries) {
    // Matches the shown text against each entry's platform text; a text matching none gives
    // kProxyNone.
    if (text == LoadPlatformText(entry.text_key)) type = entry.type;
  }
  // Only the type changes, so switching types keeps the server, port and credentials already in
  // the state.
  GetProxyPageState().type = type;
  ShowState();
}

void CProxySettingUi::OnServerChanged(xu::Event&) {
  if (address_) GetProxyPageState().server = address_->GetText();
}

// The port is kept as raw text and parsed only in Apply.
void CProxySettingUi::OnPortChanged(xu::Event&) {
  if (port_) GetProxyPageState().port = port_->GetText();
}

void CProxySettingUi::OnUserNameChanged(xu::Event&) {
  if (user_name_) GetProxyPageState().user_name = user_name_->GetText();
  UpdateNeedPassword();
}

void CProxySettingUi::OnPasswordChanged(xu::Event&) {
  if (password_) {
    WipePassword();
    password_text_ = password_->GetText();
  }
  UpdateNeedPassword();
}

void CProxySettingUi::UpdateNeedPassword() {
  ProxyPageState& state = GetProxyPageState();
  // Need is 1 when either a user name or a password is present, and 0 only when both are empty.
  state.need_password = state.user_name.empty() && password_text_.empty() ? 0 : 1;
}

uint32_t CProxySettingUi::Apply() {
  ConfigRecord& common = SyncDiskSetting().common_config();
  const ProxyPageState& state = GetProxyPageState();
  // An empty port is the one the panel shows for the type; for the other types the stored
  // port stays as it is.
  uint32_t port = LeadingDecimal(state.port);
  // An empty port takes the type's default: SOCKS5 stores 1080 and HTTP 80. For none or system it
  // keeps the stored port, so switching to none leaves the port column unmarked.
  if (state.port.empty()) port = DefaultPort(state.type) ? DefaultPort(state.type) : common.uiProxyPort;

  uint32_t mask = 0;
  if (state.type != common.uiProxyType) mask |= kConfigProxyType;
  if (state.server != common.strProxyServer) mask |= kConfigProxyServer;
  if (port != common.uiProxyPort) mask |= kConfigProxyPort;
  if (state.need_password != common.uiNeedUserPwd) mask |= kConfigNeedUserPwd;
  if (state.user_name != common.strProxyUsername) mask |= kConfigProxyUsername;
  if (password_text_ != common.strProxyPassword) mask |= kConfigProxyPassword;
  // With nothing changed, the record is left alone and the page may skip saving altogether.
  if (mask == 0) return 0;
  common.uiProxyType = state.type;
  common.strProxyServer = state.server;
  common.uiProxyPort = port;
  common.uiNeedUserPwd = state.need_password;
  common.strProxyUsername = state.user_name;
  common.strProxyPassword = password_text_;
  return mask;
}
