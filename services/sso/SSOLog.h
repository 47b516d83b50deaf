#pragma once

#include "Util/CoreLog.h"

// Log lines of the sign-on code: the link's under module 120, the wrapper's under 121, each with
// its own source name. Never log a password block, a ticket or a credential.
#define SSO_LINK_LOG(...) LogPrintfW("SSOEventConnectPoint", 120, __VA_ARGS__)
#define SSO_WRAPPER_LOG(...) LogPrintfW("SSOWrapper", 121, __VA_ARGS__)
