// A KTNetworkMgr.dll that lacks its creator: the loader must unload it at once. Built into the
// test folder's "no_creator" subfolder.
#include "services/netmgr/KTNetworkMgr.h"

extern "C" __declspec(dllexport) void DestroyKTNetworkMgr(Network::IKTNetworkMgr*) {}
