#pragma once

#include "network/client/RemoteInterface.h"
#include "transfer/IDiskTransferMgr.h"

// The engine's two outside services, set by the engine object at start (tests set doubles) and
// cleared before they go away. The pointers may be read from any thread; the transfer manager
// is called on LUMO_NET_THREAD only, the protocol client from any engine thread (it serialises
// its callers).
using IDiskRemote = DiskNetWork::IRemoteInterface;

IDiskTransferMgr* GetEngineTransferMgr();
void SetEngineTransferMgr(IDiskTransferMgr* manager);

IDiskRemote* GetEngineRemoteInterface();
void SetEngineRemoteInterface(IDiskRemote* remote);
