#pragma once

#include "transfer/IDiskTransferMgr.h"

// The engine's one transfer manager (from CreateDiskTransferMgr), set by the engine object at
// start and cleared before DestroyDiskTransferMgr. Read and used on LUMO_NET_THREAD only; the
// pointer itself may be read from any thread.
IDiskTransferMgr* GetEngineTransferMgr();
void SetEngineTransferMgr(IDiskTransferMgr* manager);
