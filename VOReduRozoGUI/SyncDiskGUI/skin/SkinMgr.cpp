/*
 * Keeps a program's skin choice in the shared configuration and applies it through a skin object.
 * Init makes the skin object, picks the configuration and subclasses a hidden window. SetSkin
 * loads the stored record and lets DecideSkin turn the request into unchanged, refused or apply.
 * It then applies through the skin object, saves, and broadcasts a registered message when the
 * program is a source. Followers' windows catch that broadcast and re-apply the stored record.
 * Uninit undoes Init and may run again, as FinalRelease calls it.
 */
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinMgr.h"

#include "Util/SystemChecks.h"
#include "Util/WinMsgUtil.h"
#include "VOReduRozoGUI/SyncDiskGUI/skin/SkinSurface.h"
#include "services/config/KTCommonConfig.h"

extern const IID IID_IDSkinMgr = {0x2C4A3489, 0xF9CA, 0x4780, {0xAD, 0x2A, 0xE4, 0x09, 0xAB, 0x1F, 0xF0, 0x08}};
const wchar_t kSkinChangedMessageName[] = L"HALVIXDSkinCreated";

namespace {

const wchar_t kSkinValueName[] = L"VEvudInfo";

UINT SkinChangedMessage() {
  // Registered once per process on first use. Every process asking for the same name gets the same
  // number, so the broadcast is understood by the other programs.
  static const UINT message = RegisterWindowMessageW(kSkinChangedMessageName);
  return message;
}

bool IsTopic(uint32_t topic) { return topic >= 1 && topic <= 3; }

}  // namespace

// A request equal to the stored record is unchanged. A mode 0 or 1 request inherits a stored topic
// of 1 to 3. A topic-only request needs a stored non-colour skin and a different topic, and takes
// the stored mode and value: stored {1, 2, 7} with 4, 99, 3 gives {1, 3, 7}. Either flag with
// nothing stored is refused.
SkinDecision DecideSkin(uint32_t mode, uint32_t value, uint32_t topic, const VEvudInfo* stored) {
  SkinDecision decision;
  if (stored) {
    if (mode == stored->mode && value == stored->value && topic == stored->topic) {
      decision.action = SkinDecision::kUnchanged;
      return decision;
    }
    if ((mode == 0 || mode == 1) && IsTopic(stored->topic)) topic = stored->topic;
    if (mode & kSkinTopicOnly) {
      if (stored->mode == 0 || topic == stored->topic) return decision;  // refused
      mode = stored->mode;
      value = stored->value;
    }
  } else if (mode & (kSkinTopicOnly | kSkinApplyStored)) {
    return decision;  // refused: nothing to keep or apply
  }
  decision.action = SkinDecision::kApply;
  if (mode & kSkinApplyStored) {
    decision.save = false;
    // Reached only with a stored record, because the flag without one was refused above.
    decision.record = *stored;
  } else {
    decision.record.mode = static_cast<uint16_t>(mode);
    decision.record.topic = static_cast<uint16_t>(topic);
    decision.record.value = value;
  }
  return decision;
}

CDSkinMgr::CDSkinMgr(ISkinSurface* surface) : surface_(surface ? surface : ToolkitSkinSurface()) {}

CDSkinMgr::~CDSkinMgr() = default;

void CDSkinMgr::FinalRelease() { Uninit(); }

const utils::ComInterfaceEntry* CDSkinMgr::InterfaceTable() {
  static const utils::ComInterfaceEntry table[] = {
      {&IID_IDSkinMgr, &utils::ComCast<CDSkinMgr, IDSkinMgr>},
      {&IID_IUnknown, &utils::ComCast<CDSkinMgr, IDSkinMgr>},
      {nullptr, nullptr},
  };
  return table;
}

HRESULT CDSkinMgr::Init(uint32_t is_source, const wchar_t* title, uint32_t own_config, const wchar_t* text) {
  const HRESULT made = CreateSkinObject(surface_, IID_IDSkin, reinterpret_cast<void**>(&skin_));
  if (FAILED(made)) return made;
  skin_->SetTarget(is_source, text);
  config_ = KTConfigFile::SharedCommonConfig();
  // A borrowed shared configuration is never deleted; only one made here sets owns_config_.
  if (own_config != 0 && !config_) {
    config_ = new KTConfigFile::CKTCommonConfig();
    owns_config_ = true;
  }
  // Another program's broadcast may come from a process of another integrity level.
  if (HasGetLocaleInfoEx()) ChangeSkinMessageFilter(1);
  is_source_ = is_source;
  // A zero-size parentless static window. Being top-level lets it receive HWND_BROADCAST messages.
  window_ = CreateWindowExW(0, L"Static", title ? title : L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window_) return E_FAIL;
  // The manager pointer goes into the user data before the procedure is swapped, so the first
  // message routed to SkinNotifyWndProc already finds it.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  old_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CDSkinMgr::SkinNotifyWndProc)));
  return made;
}

LRESULT CALLBACK CDSkinMgr::SkinNotifyWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* manager = reinterpret_cast<CDSkinMgr*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == SkinChangedMessage()) {
    // Only a program that follows the suite's skin re-applies it; the source changed it itself.
    if (manager && manager->is_source_ == 0) manager->SetSkin(kSkinApplyStored, 0, 0);
    return 0;
  }
  // Every other message goes to the static control's saved procedure, or to the default one once
  // Uninit has cleared it.
  if (manager && manager->old_proc_) return CallWindowProcW(manager->old_proc_, window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

HRESULT CDSkinMgr::Uninit() {
  if (skin_) {
    skin_->SetTarget(0, nullptr);
    utils::ComRelease(&skin_);
  }
  if (window_) {
    // The original procedure and a null user data are restored before DestroyWindow, so the
    // destruction messages never reach the manager.
    if (old_proc_) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc_));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    old_proc_ = nullptr;
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (owns_config_) delete config_;
  owns_config_ = false;
  config_ = nullptr;
  return 0;
}

void CDSkinMgr::AddElement(uint32_t kind, const wchar_t* name) {
  if (skin_) skin_->AddElement(kind, name);
}

int CDSkinMgr::SetSkin(uint32_t mode, uint32_t value, uint32_t topic) {
  uint32_t stored_mode = 0, stored_value = 0, stored_topic = 0;
  const bool have = LoadSkinInfo(&stored_mode, &stored_value, &stored_topic) != FALSE;
  VEvudInfo stored;
  stored.mode = static_cast<uint16_t>(stored_mode);
  stored.value = stored_value;
  stored.topic = static_cast<uint16_t>(stored_topic);
  const SkinDecision decision = DecideSkin(mode, value, topic, have ? &stored : nullptr);
  if (decision.action == SkinDecision::kUnchanged) return 1;
  // After Uninit skin_ is null, so even an applicable request returns 0.
  if (decision.action == SkinDecision::kRefused || !skin_) return 0;
  const int result = skin_->ApplySkin(decision.record);
  // Only a successful application is saved, and apply-stored requests never are, so a follower's
  // re-application leaves the record as it is.
  if (decision.save && result) SaveSkinInfo(decision.record.mode, decision.record.value, decision.record.topic);
  // Only a source broadcasts. Its own window ignores the message, so the broadcast does not cause
  // a second application there.
  if (result && is_source_ == 1) PostMessageW(HWND_BROADCAST, SkinChangedMessage(), 0, 0);
  return result;
}

BOOL CDSkinMgr::SaveSkinInfo(uint32_t mode, uint32_t value, uint32_t topic) {
  if (!config_) return FALSE;
  VEvudInfo info;
  info.mode = static_cast<uint16_t>(mode);
  info.topic = static_cast<uint16_t>(topic);
  info.value = value;
  uint8_t bytes[kVEvudInfoSize];
  EncodeVEvudInfo(info, bytes);
  return config_->Set(kSkinValueName, bytes, kVEvudInfoSize);
}

BOOL CDSkinMgr::LoadSkinInfo(uint32_t* mode, uint32_t* value, uint32_t* topic) {
  if (!config_) return FALSE;
  uint8_t bytes[kVEvudInfoSize] = {};
  DWORD read = 0;
  // A value of another size is not a skin record.
  if (!config_->Get(kSkinValueName, bytes, kVEvudInfoSize, &read) || read != kVEvudInfoSize) return FALSE;
  // Decoded from the eight bytes SaveSkinInfo wrote; null out-pointers are skipped.
  const VEvudInfo info = DecodeVEvudInfo(bytes);
  if (mode) *mode = info.mode;
  if (value) *value = info.value;
  if (topic) *topic = info.topic;
  return TRUE;
}

int CDSkinMgr::SetTargetAndAdd(uint32_t kind, uint32_t id, const wchar_t* name) {
  // The element is added only when the skin object accepts `id` as its target; the result is 1
  // either way.
  if (skin_ && skin_->SetTarget(id, nullptr)) skin_->AddElement(kind, name);
  return 1;
}

HRESULT CreateSkinMgr(REFIID riid, void** out, ISkinSurface* surface) {
  return utils::TComObjectNoLock<CDSkinMgr>::CreateInstance(riid, out, surface);
}
