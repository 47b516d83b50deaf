#pragma once

#include "Util/CoreLog.h"

// Log lines of the sign-on code: the link's under module 120, the wrapper's under 121, each with
// its own source name whichever file logs it. The line takes the source's base name from a path
// (a bare name would read "unknown"), hence the folder in front. Never log a password block, a
// ticket or a credential.
#define SSO_LINK_LOG(...) \
  LogPrintfW("sso\\SSOEventConnectPoint.cpp", core_log::kLogModuleLoginControl, __VA_ARGS__)
#define SSO_WRAPPER_LOG(...) LogPrintfW("sso\\SSOWrapper.cpp", core_log::kLogModuleSignOn, __VA_ARGS__)
