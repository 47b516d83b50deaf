#include "framework/ZRMsgMap.h"

#include <algorithm>

#include "Util/CriticalSectionLock.h"

CZRMsgMap::CZRMsgMap() { InitializeCriticalSection(&lock_); }

CZRMsgMap::~CZRMsgMap() { DeleteCriticalSection(&lock_); }

HRESULT CZRMsgMap::Uninit() {
  Clear();
  return S_OK;
}

HRESULT CZRMsgMap::AddHandler(const ZRMsgHandlerRecord& record) {
  if (record.kind != kZRMsgPlainHandler && record.kind != kZRMsgContextHandler &&
      record.kind != kZRMsgReservedHandler) {
    return E_FAIL;
  }
  if (!record.function && record.kind != kZRMsgReservedHandler) return E_FAIL;
  CCriticalSectionLock lock(&lock_);
  std::vector<ZRMsgHandlerRecord>& list = handlers_[record.msg_id];
  for (const ZRMsgHandlerRecord& held : list) {
    if (held.SameHandler(record)) return E_FAIL;
  }
  list.push_back(record);
  return S_OK;
}

HRESULT CZRMsgMap::RemoveHandler(const ZRMsgHandlerRecord& record) {
  CCriticalSectionLock lock(&lock_);
  auto it = handlers_.find(record.msg_id);
  if (it == handlers_.end()) return E_FAIL;
  std::vector<ZRMsgHandlerRecord>& list = it->second;
  auto held = std::find_if(list.begin(), list.end(),
                           [&](const ZRMsgHandlerRecord& r) { return r.SameHandler(record); });
  if (held == list.end()) return E_FAIL;
  list.erase(held);
  if (list.empty()) handlers_.erase(it);
  return S_OK;
}

void CZRMsgMap::Clear() {
  CCriticalSectionLock lock(&lock_);
  handlers_.clear();
}

bool CZRMsgMap::HasHandlers(DWORD msg_id) {
  CCriticalSectionLock lock(&lock_);
  auto it = handlers_.find(msg_id);
  return it != handlers_.end() && !it->second.empty();
}

std::vector<ZRMsgHandlerRecord> CZRMsgMap::GetHandlers(DWORD msg_id) {
  CCriticalSectionLock lock(&lock_);
  auto it = handlers_.find(msg_id);
  if (it == handlers_.end()) return {};
  return it->second;
}

bool CZRMsgMap::IsRegistered(const ZRMsgHandlerRecord& record) {
  CCriticalSectionLock lock(&lock_);
  auto it = handlers_.find(record.msg_id);
  if (it == handlers_.end()) return false;
  for (const ZRMsgHandlerRecord& held : it->second) {
    if (held.SameHandler(record)) return true;
  }
  return false;
}
