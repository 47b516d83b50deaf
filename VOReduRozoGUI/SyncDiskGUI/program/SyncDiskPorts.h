#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "services/sso/KTSSOTicket.h"

namespace KTSSO {
class CKTSSOEventConnectPoint;
}
class ISSOLoginHost;
class CKTSycnDisk;

// What the settings controller drives: the engine and the sign-on link. The program uses the
// real ones (MakeProductEngine, MakeProductSignOn: CKTSycnDisk and CSSOWrapper); the
// controller's tests use doubles. GUI thread only.

// The engine's operations the GUI calls (CKTSycnDisk). The calls that change the engine's
// state only post work to its thread 1; the configuration calls read and write the Config
// table here.
class ISyncDiskEngine {
 public:
  virtual ~ISyncDiskEngine() = default;
  // 0 when the login started; the outcome arrives as bus message 343 (through the wrapper).
  virtual HRESULT Login(const KTSSO::KT_VUTICKET& ticket) = 0;
  virtual void Logout() = 0;
  virtual HRESULT PauseAsync() = 0;
  virtual HRESULT ContinueAsync() = 0;
  virtual HRESULT StartSyncDiskAsync(uint32_t value, const std::wstring& folder) = 0;
  virtual HRESULT ForceCreateDirAndFinishLoginAsync() = 0;
  virtual BOOL GetCommonConfig(ConfigRecord& record) = 0;
  virtual BOOL GetVUConfig(uint32_t account, ConfigRecord& record) = 0;
  virtual BOOL SetCommonConfig(ConfigRecord& record, uint32_t mask) = 0;
  virtual BOOL SetCurVUConfig(ConfigRecord& record) = 0;
  // The shut-down after the last Logout: the transfer manager given back, the engine released.
  virtual void Destroy() = 0;
};

// The sign-on link (the wrapper and the login-control link it owns).
class ISignOnLink {
 public:
  virtual ~ISignOnLink() = default;
  // Subscribes the wrapper's events and initialises the link with the agent window as the
  // control's parent; true when the link is initialised.
  virtual bool Initialize(HWND agent) = 0;
  // The wrapper's teardown (also logs the control's account out).
  virtual void Uninitialize() = 0;
  virtual bool SavedAccounts(std::vector<SSOSavedAccountInfo>* accounts) = 0;
  virtual bool RequestTicketByConfig(const wchar_t* account) = 0;
  virtual void ClearLoginAccount() = 0;
  // Forgets the account's remembered password, so the next start does not sign in by itself;
  // true when it was forgotten. By default through Link() (false without one).
  virtual bool RemoveSavedAccountPsw(uint32_t account);
  // The login-control link the windows use (saved accounts, ticket requests); null in doubles.
  virtual KTSSO::CKTSSOEventConnectPoint* Link() = 0;
};

// The program's ports: the engine CKTSycnDisk (created here; null when that fails) and the
// sign-on wrapper, which hands tickets to `host`.
std::unique_ptr<ISyncDiskEngine> MakeProductEngine();
// The port over an engine object made already (tests that run a real engine); its Destroy gives
// the transfer manager back and releases the engine.
std::unique_ptr<ISyncDiskEngine> MakeEnginePort(CKTSycnDisk* engine);
std::unique_ptr<ISignOnLink> MakeProductSignOn(ISSOLoginHost* host);
