#include "framework/ZRMsgDispatcher.h"

CZRMsgDispatcher::~CZRMsgDispatcher() { SetMsgMap(nullptr); }

HRESULT CZRMsgDispatcher::Uninit() {
  SetMsgMap(nullptr);
  return S_OK;
}

void CZRMsgDispatcher::SetMsgMap(CZRMsgMap* map) {
  if (map) map->AddRef();
  AcquireSRWLockExclusive(&map_lock_);
  CZRMsgMap* old = map_;
  map_ = map;
  ReleaseSRWLockExclusive(&map_lock_);
  if (old) old->Release();
}

CZRMsgMap* CZRMsgDispatcher::AcquireMap() {
  AcquireSRWLockShared(&map_lock_);
  CZRMsgMap* map = map_;
  if (map) map->AddRef();
  ReleaseSRWLockShared(&map_lock_);
  return map;
}

HRESULT CZRMsgDispatcher::Dispatch(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  DispatchCounted(msg_id, param, same_thread_only);
  return 0;
}

int CZRMsgDispatcher::DispatchCounted(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  CZRMsgMap* map = AcquireMap();
  if (!map) return 0;
  const std::vector<ZRMsgHandlerRecord> handlers = map->GetHandlers(msg_id);
  const DWORD this_thread = GetCurrentThreadId();
  int ran = 0;
  for (const ZRMsgHandlerRecord& record : handlers) {
    if (record.kind == kZRMsgReservedHandler) continue;
    if (record.kind != kZRMsgPlainHandler && record.kind != kZRMsgContextHandler) break;
    if (same_thread_only && record.thread_id != this_thread) continue;
    // The copy may hold a handler that was removed since (its context may be gone).
    if (!map->IsRegistered(record)) continue;
    if (record.kind == kZRMsgPlainHandler) {
      reinterpret_cast<ZRMsgHandlerFn>(record.function)(msg_id, param);
    } else {
      reinterpret_cast<ZRMsgContextHandlerFn>(record.function)(record.context, msg_id, param);
    }
    ++ran;
  }
  map->Release();
  return ran;
}
