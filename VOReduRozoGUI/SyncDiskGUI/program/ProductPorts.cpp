// The program's engine and sign-on behind the controller's ports.
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "VOReduRozo/shell/ISendToShortcuts.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ExplorerShell.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/PumpingWait.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SyncDiskPorts.h"
#include "services/sso/SSOWrapper.h"

namespace {

// The Send To helpers the engine calls on its thread 1. The engine deletes the entry by its
// display name, so the entry it makes carries that same name.
class SendToShortcuts : public ISendToShortcuts {
 public:
  // The delete's result is dropped; the interface returns nothing.
  void DeleteSendToShortcut(const std::wstring& display_name) override { ::DeleteSendToShortcut(display_name); }
  bool CreateSendToShortcut(const std::wstring& sync_folder, const std::wstring& icon_path) override {
    // Always uses kSendToShortcutName, so the entry matches the name the engine later deletes; no
    // path is asked back.
    return ::CreateSendToShortcut(sync_folder, kSendToShortcutName, icon_path, nullptr) != FALSE;
  }
};
// A stateless object with static lifetime; MakeProductEngine installs it and Destroy or a failed
// creation removes it.
SendToShortcuts g_send_to;

// Forwards every ISyncDiskEngine call unchanged to the wrapped engine, whose reference it holds
// until Destroy releases it.
class ProductEngine : public ISyncDiskEngine {
 public:
  // The engine's stop waits while the program's windows keep answering.
  explicit ProductEngine(CKTSycnDisk* engine) : engine_(engine) { engine_->SetStopWait(&WaitPumping); }
  HRESULT Login(const KTSSO::KT_VUTICKET& ticket) override { return engine_->Login(ticket); }
  void Logout() override { engine_->Logout(); }
  HRESULT PauseAsync() override { return engine_->PauseAsync(); }
  HRESULT ContinueAsync() override { return engine_->ContinueAsync(); }
  HRESULT StartSyncDiskAsync(uint32_t value, const std::wstring& folder) override {
    return engine_->StartSyncDiskAsync(value, folder);
  }
  HRESULT ForceCreateDirAndFinishLoginAsync() override { return engine_->ForceCreateDirAndFinishLoginAsync(); }
  BOOL GetCommonConfig(ConfigRecord& record) override { return engine_->GetCommonConfig(record); }
  BOOL GetVUConfig(uint32_t account, ConfigRecord& record) override { return engine_->GetVUConfig(account, record); }
  BOOL SetCommonConfig(ConfigRecord& record, uint32_t mask) override { return engine_->SetCommonConfig(record, mask); }
  BOOL SetCurVUConfig(ConfigRecord& record) override { return engine_->SetCurVUConfig(record); }
  // Order: the transfer manager goes first, then the engine reference, then the Send To helpers;
  // after this engine_ is null, so no forwarding method may be called again.
  void Destroy() override {
    // The task proxy is the engine's own and lives until the process ends.
    CKTSycnDisk::DestroyTransferMgr();
    engine_->Release();
    engine_ = nullptr;
    SetSendToShortcuts(nullptr);
  }

 private:
  CKTSycnDisk* engine_;
};

// Adapts CSSOWrapper to ISignOnLink; the host given at construction receives the wrapper's events.
class ProductSignOn : public ISignOnLink {
 public:
  explicit ProductSignOn(ISSOLoginHost* host) : wrapper_(host) {}
  bool Initialize(HWND agent) override {
    // Events are subscribed before the link is initialised with the wrapper as its event target;
    // Uninitialize only unsubscribes.
    wrapper_.SubscribeEvents();
    return wrapper_.Link().Initialize(agent, &wrapper_) != FALSE;
  }
  void Uninitialize() override { wrapper_.UnsubscribeEvents(); }
  bool SavedAccounts(std::vector<SSOSavedAccountInfo>* accounts) override {
    return wrapper_.Link().GetSavedAccountList(accounts) != FALSE;
  }
  bool RequestTicketByConfig(const wchar_t* account) override {
    return wrapper_.Link().RequestSTByConfig(account) != FALSE;
  }
  void ClearLoginAccount() override { wrapper_.Link().ClearLoginAccount(); }
  KTSSO::CKTSSOEventConnectPoint* Link() override { return &wrapper_.Link(); }

 private:
  CSSOWrapper wrapper_;
};

}  // namespace

// Shared by every ISignOnLink through the virtual Link(); a null link gives false.
bool ISignOnLink::RemoveSavedAccountPsw(uint32_t account) {
  KTSSO::CKTSSOEventConnectPoint* link = Link();
  return link && link->RemoveSavedAccountPsw(account) != FALSE;
}

std::unique_ptr<ISyncDiskEngine> MakeProductEngine() {
  // The Send To helpers are installed before the engine is created and removed again if creation
  // fails (a negative result or no instance), so nothing stays installed without an engine.
  SetSendToShortcuts(&g_send_to);
  if (CKTSycnDisk::CreateInstance() < 0 || !CKTSycnDisk::GetInstance()) {
    SetSendToShortcuts(nullptr);
    return nullptr;
  }
  return MakeEnginePort(CKTSycnDisk::GetInstance());
}

// Wraps any engine without installing the Send To helpers; the ProductEngine constructor also
// makes the engine's stop wait use WaitPumping.
std::unique_ptr<ISyncDiskEngine> MakeEnginePort(CKTSycnDisk* engine) { return std::make_unique<ProductEngine>(engine); }

std::unique_ptr<ISignOnLink> MakeProductSignOn(ISSOLoginHost* host) { return std::make_unique<ProductSignOn>(host); }
