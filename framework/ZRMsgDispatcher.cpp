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

std::vector<ZRMsgHandlerRecord> CZRMsgDispatcher::WalkedHandlers(CZRMsgMap* map, DWORD msg_id) {
  std::vector<ZRMsgHandlerRecord> handlers = map->GetHandlers(msg_id);
  for (size_t i = 0; i < handlers.size(); ++i) {
    const DWORD kind = handlers[i].kind;
    if (kind != kZRMsgPlainHandler && kind != kZRMsgContextHandler && kind != kZRMsgReservedHandler) {
      handlers.resize(i);
      break;
    }
  }
  return handlers;
}

bool CZRMsgDispatcher::Runs(CZRMsgMap* map, const ZRMsgHandlerRecord& record, BOOL same_thread_only,
                            DWORD this_thread) {
  if (record.kind == kZRMsgReservedHandler) return false;
  if (same_thread_only && record.thread_id != this_thread) return false;
  // The copy may hold a handler that was removed since (its context may be gone).
  return map->IsRegistered(record);
}

void CZRMsgDispatcher::Call(const ZRMsgHandlerRecord& record, DWORD msg_id, LPARAM param) {
  if (record.kind == kZRMsgPlainHandler) {
    reinterpret_cast<ZRMsgHandlerFn>(record.function)(msg_id, param);
  } else {
    reinterpret_cast<ZRMsgContextHandlerFn>(record.function)(record.context, msg_id, param);
  }
}

int CZRMsgDispatcher::DispatchCounted(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  CZRMsgMap* map = AcquireMap();
  if (!map) return 0;
  const DWORD this_thread = GetCurrentThreadId();
  int ran = 0;
  for (const ZRMsgHandlerRecord& record : WalkedHandlers(map, msg_id)) {
    if (!Runs(map, record, same_thread_only, this_thread)) continue;
    Call(record, msg_id, param);
    ++ran;
  }
  map->Release();
  return ran;
}

int CZRMsgDispatcher::DispatchRecord(DWORD msg_id, LPARAM record, const ZRMsgRecordType& type,
                                     BOOL same_thread_only) {
  bool handed_over = false;
  int ran = 0;
  if (CZRMsgMap* map = AcquireMap()) {
    const DWORD this_thread = GetCurrentThreadId();
    const std::vector<ZRMsgHandlerRecord> handlers = WalkedHandlers(map, msg_id);
    for (size_t i = 0; i < handlers.size(); ++i) {
      if (!Runs(map, handlers[i], same_thread_only, this_thread)) continue;
      // Decided afresh at each handler: an earlier one may have removed a later one.
      bool another_follows = false;
      for (size_t j = i + 1; j < handlers.size() && !another_follows; ++j) {
        another_follows = Runs(map, handlers[j], same_thread_only, this_thread);
      }
      LPARAM param = record;
      if (another_follows) {
        param = type.copy_record ? type.copy_record(record) : 0;
        if (!param) continue;
      } else {
        handed_over = true;
      }
      Call(handlers[i], msg_id, param);
      ++ran;
      if (handed_over) break;
    }
    map->Release();
  }
  if (!handed_over && type.free_record) type.free_record(record);
  return ran;
}
