#pragma once

#include <windows.h>

namespace KTSSO {

// The one listener of the login-control link (the sign-on wrapper). Called on the GUI thread
// for every event the control raises: (0, event code, service id), or (E_FAIL, 0, 0) for an
// event the link cannot read.
class IKTSSONotify {
 public:
  virtual HRESULT OnSSONotify(HRESULT result, LONG event_code, DWORD service_id) = 0;

 protected:
  ~IKTSSONotify() = default;
};

}  // namespace KTSSO
