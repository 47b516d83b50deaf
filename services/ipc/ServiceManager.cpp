/*
 * Keeps services in a map from path id to record, guarded by one critical section. Registering
 * hashes the path and inserts a record with the callback only when the id is new. Calling hashes
 * the path again, copies the record under the lock and invokes the callback by its kind after
 * releasing it. CallOnThread and CallServiceOnOwnerThread run that same call on another thread.
 */
#include "services/ipc/ServiceManager.h"

#include <string>

#include "Util/CodePage.h"
#include "Util/StringFormat.h"
#include "Util/CriticalSectionLock.h"
#include "framework/TComFactory.h"
#include "services/ipc/IpcResult.h"

const wchar_t CServiceManager::kRegisterTComService[] = L"framework/RegisterTCom";

uint32_t ServiceIdOfPath(const wchar_t* path) {
  // A null or empty path, or one that converts to no bytes, gets id 0, which Register refuses and
  // no lookup finds.
  if (!path || !*path) return 0;
  const std::string narrow = WideToMultiByte(path, CP_ACP);
  if (narrow.empty()) return 0;
  uint32_t hash = static_cast<uint8_t>(narrow[0]);
  uint32_t rotation = 5;
  for (size_t i = 0; i < narrow.size(); ++i) {
    // rotation runs 5, 10, 15, 20, 25, 30, 35, then (35 & 31) + 5 = 8, 13 and on; it can reach 32,
    // as after 27, so the shift below uses it modulo 32.
    if (i > 0) rotation = (rotation & 31) + 5;
    const uint32_t byte = static_cast<uint8_t>(narrow[i]);
    const uint32_t r = rotation % 32;
    // A rotation of 0 XORs the byte itself, since shifting a 32-bit value by 32 is undefined. For
    // "a": h = 0x61, then 0x61 ^ (0x61 << 5) = 0x61 ^ 0xC20 = 0xC41.
    hash ^= r ? (byte << r) | (byte >> (32 - r)) : byte;
  }
  return hash;
}

namespace {

// The service's first argument is the entry's address; the second is ignored, and the factory's
// result is narrowed to 32 bits.
uint32_t AddFactoryEntry(uintptr_t entry, uintptr_t) {
  return static_cast<uint32_t>(TComFactory::Instance().AddEntry(reinterpret_cast<const TComFactoryEntry*>(entry)));
}

}  // namespace

CServiceManager::CServiceManager() { InitializeCriticalSection(&lock_); }

CServiceManager::~CServiceManager() { DeleteCriticalSection(&lock_); }

uint32_t CServiceManager::Register(const wchar_t* path, CallingKind kind, Callback callback, void* context,
                                   void* object) {
  const uint32_t id = ServiceIdOfPath(path);
  if (!id) return 0;
  ServiceRecord record = {};
  record.id = id;
  utils::CopyWideTruncated(record.name, path, static_cast<int>(kMaxNameLength + 1));
  record.callback = callback;
  record.kind = kind;
  record.context = context;
  record.object = object;
  CCriticalSectionLock lock(&lock_);
  // emplace leaves an existing entry untouched, so any later path with the same id, including a
  // different path that hashes alike, gets 0.
  return services_.emplace(id, record).second ? id : 0;
}

uint32_t CServiceManager::RegisterService(const wchar_t* path, PlainFn callback) {
  if (!callback) return 0;
  Callback c;
  c.plain = callback;
  return Register(path, kPlain, c, nullptr, nullptr);
}

uint32_t CServiceManager::RegisterService(const wchar_t* path, WithContextFn callback, void* context) {
  if (!callback) return 0;
  Callback c;
  c.with_context = callback;
  return Register(path, kWithContext, c, context, nullptr);
}

uint32_t CServiceManager::RegisterService(const wchar_t* path, OnObjectFn callback, void* object) {
  if (!callback) return 0;
  Callback c;
  c.on_object = callback;
  return Register(path, kOnObject, c, nullptr, object);
}

uint32_t CServiceManager::RegisterService(const wchar_t* path, OnObjectWithContextFn callback, void* object,
                                          void* context) {
  if (!callback) return 0;
  Callback c;
  c.on_object_with_context = callback;
  return Register(path, kOnObjectWithContext, c, context, object);
}

uint32_t CServiceManager::RegisterFrameworkService() { return RegisterService(kRegisterTComService, &AddFactoryEntry); }

uint32_t CServiceManager::CallService(const wchar_t* path, uintptr_t a, uintptr_t b) {
  const uint32_t id = ServiceIdOfPath(path);
  ServiceRecord record;
  {
    CCriticalSectionLock lock(&lock_);
    auto found = services_.find(id);
    if (found == services_.end()) return IPC::IPC_E_NO_SERVICE;
    record = found->second;
  }
  // The record was copied so the callback runs with the lock released; a service can call back
  // into the manager or run long without blocking other threads' lookups.
  switch (record.kind) {
    case kPlain:
      return record.callback.plain(a, b);
    case kWithContext:
      return record.callback.with_context(a, b, record.context);
    case kOnObject:
      return record.callback.on_object(record.object, a, b);
    case kOnObjectWithContext:
      return record.callback.on_object_with_context(record.object, a, b, record.context);
  }
  // Only a kind outside the four reaches this 0.
  return 0;
}

bool CServiceManager::Find(uint32_t id) {
  CCriticalSectionLock lock(&lock_);
  return services_.count(id) != 0;
}

// `done` is signalled only after `result` is written, so a waiter on it reads a complete result.
unsigned __stdcall CServiceManager::CallOnThread(void* parameter) {
  CallRecord* record = static_cast<CallRecord*>(parameter);
  record->result = record->manager->CallService(record->path, record->a, record->b);
  SetEvent(record->done);
  return 0;
}

void CServiceManager::SetOwnerThread(DWORD thread_id, HWND window, HANDLE thread) {
  CCriticalSectionLock lock(&lock_);
  owner_.id = thread_id;
  owner_.window = window;
  owner_.thread = thread;
}

uint32_t CServiceManager::CallServiceOnOwnerThread(const wchar_t* path, uintptr_t a, uintptr_t b) {
  IPC::OwnerThread owner;
  {
    CCriticalSectionLock lock(&lock_);
    owner = owner_;
  }
  // done stays null because this path signals nothing; result is read only when RunOnOwnerThread
  // reports success. The lambda captures nothing, so it converts to a plain function pointer.
  CallRecord record = {nullptr, path, a, b, 0, this};
  auto call = [](void* context) {
    CallRecord* r = static_cast<CallRecord*>(context);
    r->result = r->manager->CallService(r->path, r->a, r->b);
  };
  return IPC::RunOnOwnerThread(owner, call, &record) ? record.result : IPC::IPC_E_NOT_SENT;
}
