/*
 * Binds the Network page's download radio group and speed edit, and owns a proxy panel that it
 * attaches to the page's "ProxyPage" child. Attach looks the elements up, attaches the panel,
 * shows the stored common record through Load, and only then adds the check-change handler. On
 * Apply the panel's mask and the download mask are ORed, and the common record is saved once if
 * the result is non-zero. Detach removes the handlers and deletes the panel, so the next Attach
 * builds a new one.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/NetworkSettingUi.h"

#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/ProxySettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"

CNetworkSettingUi::CNetworkSettingUi() = default;
CNetworkSettingUi::~CNetworkSettingUi() = default;

void CNetworkSettingUi::ReleaseElements() {
  down_setting_ = nullptr;
  up_setting_ = nullptr;
  download_first_ = nullptr;
  network_first_ = nullptr;
  user_speed_ = nullptr;
  speed_ = nullptr;
}

BOOL CNetworkSettingUi::Attach(xu::Element* element) {
  CXUUiBase::Attach(element);
  // Drops the references from a previous attach before the lookups below.
  ReleaseElements();
  FindChildAs(root_.get(), L"DownSetting", &down_setting_);
  FindChildAs(root_.get(), L"UpSetting", &up_setting_);
  FindChildAs(root_.get(), L"RadioDownLoadFirst", &download_first_);
  FindChildAs(root_.get(), L"RadioDownNetFirst", &network_first_);
  FindChildAs(root_.get(), L"RadioDownUser", &user_speed_);
  FindChildAs(root_.get(), L"EditDownSpeed", &speed_);
  Ref<xu::Element> proxy_page;
  FindChildAs(root_.get(), L"ProxyPage", &proxy_page);
  // proxy_ is null after Detach, so an Attach that follows a Detach makes a new panel; a second
  // Attach without a Detach reuses the existing one.
  if (!proxy_) proxy_.reset(new CProxySettingUi());
  proxy_->Attach(proxy_page.get());
  Load();
  AddHandler(user_speed_.get(), xu::kEventCheckChanged, &CNetworkSettingUi::OnUserSpeedChanged);
  return 1;
}

BOOL CNetworkSettingUi::Detach() {
  RemoveAllHandlers();
  if (proxy_) {
    proxy_->Detach();
    proxy_.reset();
  }
  ReleaseElements();
  return CXUUiBase::Detach();
}

void CNetworkSettingUi::Load() {
  const ConfigRecord& common = SyncDiskSetting().common_config();
  // The speed edit starts disabled. Only the user-speed case enables it and fills in the stored
  // speed, so a stored 300 shows as "300".
  if (speed_) speed_->Enable(false);
  // Without the radio group, nothing is selected and the speed edit stays disabled.
  if (!down_setting_) return;
  switch (common.uiDownloadType) {
    case kDownloadFirst:
      down_setting_->Select(L"RadioDownLoadFirst");
      break;
    case kNetworkFirst:
      down_setting_->Select(L"RadioDownNetFirst");
      break;
    case kDownloadUserSpeed:
      down_setting_->Select(L"RadioDownUser");
      if (speed_) {
        speed_->Enable(true);
        speed_->SetText(std::to_wstring(common.uiDownloadSpeed));
      }
      break;
    default:
      // A type the page does not offer shows no choice (also when the tab is chosen again).
      if (xu::Radio* selected = down_setting_->SelectedButton()) selected->SetChecked(false);
      break;
  }
}

void CNetworkSettingUi::OnUserSpeedChanged(xu::Event&) {
  if (!user_speed_ || !speed_) return;
  // Turning the user-speed radio on offers the stored speed again (128 shows "128"), not text
  // typed earlier. Turning it off empties the edit.
  const bool on = user_speed_->IsChecked();
  speed_->Enable(on);
  speed_->SetText(on ? std::to_wstring(SyncDiskSetting().common_config().uiDownloadSpeed) : std::wstring());
}

void CNetworkSettingUi::Apply() {
  // The proxy panel is applied first. Both parts write into the common record, and one save
  // carries every changed column of both.
  const uint32_t mask = (proxy_ ? proxy_->Apply() : 0) | (down_setting_ ? ApplyDownloadSetting() : 0);
  if (mask != 0) SyncDiskSetting().SaveCommonConfig(mask);
}

// A selection that matches none of the three radio names leaves type 0 and returns mask 0.
uint32_t CNetworkSettingUi::ApplyDownloadSetting() {
  ConfigRecord& common = SyncDiskSetting().common_config();
  const std::wstring selected = down_setting_->Selected();
  uint32_t mask = 0;
  uint32_t type = 0;
  if (selected == L"RadioDownLoadFirst") {
    type = kDownloadFirst;
  } else if (selected == L"RadioDownNetFirst") {
    type = kNetworkFirst;
  } else if (selected == L"RadioDownUser") {
    const std::wstring text = speed_ ? speed_->GetText() : std::wstring();
    // Only the digits at the start count: "12ab" gives 12, while "abc" and "" give 0.
    const uint32_t speed = LeadingDecimal(text);
    if (!text.empty() && speed != 0) {
      // Writes only when the type or speed differs, and marks both columns together. For example,
      // stored type 1 with "512" typed stores type 3 and speed 512.
      if (common.uiDownloadType != kDownloadUserSpeed || common.uiDownloadSpeed != speed) {
        common.uiDownloadSpeed = speed;
        common.uiDownloadType = kDownloadUserSpeed;
        mask = kConfigDownloadSpeed | kConfigDownloadType;
      }
    } else {
      // No usable limit: downloads go first.
      type = kDownloadFirst;
    }
  }
  // The mask is assigned here, not ORed. In the user-speed branch type stays 0, so this block
  // never replaces that mask. With stored type 2 and an empty limit, type 1 differs, so only the
  // type column is marked and the old speed stays.
  if (type != 0 && type != common.uiDownloadType) {
    common.uiDownloadType = type;
    mask = kConfigDownloadType;
  }
  return mask;
}
