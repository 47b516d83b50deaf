#pragma once

#include <windows.h>

#include "VOReduRozo/engine/EngineEvents.h"  // 344 and 345, the engine's login outcome that the wrapper hears

// Bus messages (ZRMsg) of sign-on, and the login result codes the windows act on.
enum SSOBusMessage : DWORD {
  EVT_LOGIN_RESULT = 343,         // sent by the sign-on wrapper; parameter: an EmLogin code
  EVT_SSO_346 = 346,              // received and ignored
  EVT_FACE_DOWNLOAD = 347,        // starts the face picture's download
  EVT_FACE_DOWNLOADED = 348,      // parameter: 0 the face picture is in place, 1 it is not
  EVT_ACCOUNT_INFO = 349,         // the account details arrived; parameter: the refresh mask
};

// What went wrong is what the user is told: the account or password (0), the network (1), the
// server (5: it answered, but did not let the account in), the service not applied for (4), or
// this computer (6: signed in, but the engine could not start here).
enum EmLogin : DWORD {
  EmLoginNameOrPswWrong = 0,
  EmLoginNetError = 1,
  EmLoginOK = 2,
  EmLoginNotApply = 4,
  EmLoginVerifyError = 5,
  EmLoginStartFailed = 6,
};
