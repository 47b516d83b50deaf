/*
 * Keeps the engine's transfer manager and protocol client pointers in atomics, so getters on any
 * thread see a whole pointer that a setter stored.
 */
#include "VOReduRozo/engine/EngineServices.h"

#include <atomic>

namespace {
// Both start null, so a getter called before the setter or after clearing returns nullptr.
std::atomic<IDiskTransferMgr*> g_transfer{nullptr};
std::atomic<IDiskRemote*> g_remote{nullptr};
}  // namespace

IDiskTransferMgr* GetEngineTransferMgr() { return g_transfer.load(); }
void SetEngineTransferMgr(IDiskTransferMgr* manager) { g_transfer.store(manager); }

IDiskRemote* GetEngineRemoteInterface() { return g_remote.load(); }
void SetEngineRemoteInterface(IDiskRemote* remote) { g_remote.store(remote); }
