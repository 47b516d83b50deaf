/*
 * Holds the engine's transfer manager in one atomic pointer that any thread may read or replace.
 */
#include "VOReduRozo/EngineTransfer.h"

#include <atomic>

namespace {
std::atomic<IDiskTransferMgr*> g_transfer{nullptr};
}  // namespace

IDiskTransferMgr* GetEngineTransferMgr() { return g_transfer.load(); }

void SetEngineTransferMgr(IDiskTransferMgr* manager) { g_transfer.store(manager); }
