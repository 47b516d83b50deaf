#pragma once

#include <windows.h>

#include <cstdint>

#include "services/sso/KTSSOTicket.h"

// What the sign-on wrapper needs of its owner, the settings controller: the controller hands a
// ticket to the engine's login and keeps the login statistics. Called on the GUI thread.
class ISSOLoginHost {
 public:
  // Signs in with the ticket (the controller's Login, which starts the engine's login). The
  // ticket stays the link's: whoever keeps it copies it (its copy owns its own bytes).
  // 0 when the login started.
  virtual HRESULT Login(const KTSSO::KT_VUTICKET* ticket, uint32_t login_flag) = 0;
  // One step's outcome of a login attempt for the login statistics.
  virtual void ReportLoginResult(uint8_t stage, uint8_t code) = 0;
  // The engine failed (message 344) while no login of the wrapper's was waiting for its outcome:
  // a sync start or a folder move it refused. No login result (343) goes out for it. `error`
  // is the engine's code, -1 for a start that failed here.
  virtual void OnEngineFailure(int32_t error) = 0;

 protected:
  ~ISSOLoginHost() = default;
};
