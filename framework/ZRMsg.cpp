#include "framework/ZRMsg.h"

#include "framework/ZRCore.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsgDispatcher.h"

namespace {

class CZRMsg : public IZRMsg {
 public:
  CZRMsg() = default;
  ~CZRMsg() { DestroyParts(); }
  CZRMsg(const CZRMsg&) = delete;
  CZRMsg& operator=(const CZRMsg&) = delete;

  HRESULT Init(void*) override { return CreateParts(); }
  HRESULT Uninit() override { return DestroyParts(); }

  LRESULT SendMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) override {
    CZRMsgStub* stub = Acquire(stub_);
    if (!stub) return 0;
    const LRESULT result = stub->SendMsg(msg_id, param, same_thread_only);
    stub->Release();
    return result;
  }

  BOOL PostMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) override {
    CZRMsgStub* stub = Acquire(stub_);
    if (!stub) return FALSE;
    const BOOL result = stub->PostMsg(msg_id, param, same_thread_only);
    stub->Release();
    return result;
  }

  HRESULT SendDirect(DWORD msg_id, LPARAM param, BOOL same_thread_only) override {
    CZRMsgStub* stub = Acquire(stub_);
    if (!stub) return 0;
    stub->DispatchDirect(msg_id, param, same_thread_only);
    stub->Release();
    return 0;
  }

  BOOL PostOwnedMsg(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type, BOOL same_thread_only) override {
    CZRMsgStub* stub = Acquire(stub_);
    if (!stub) {
      if (type && type->free_record) type->free_record(record);
      return FALSE;
    }
    const BOOL result = stub->PostOwned(msg_id, record, type, same_thread_only);
    stub->Release();
    return result;
  }

  HRESULT AddHandlerRecord(DWORD kind, DWORD msg_id, ZRMsgAnyFn function, void* context) override {
    CZRMsgMap* map = Acquire(map_);
    if (!map) return E_FAIL;
    const ZRMsgHandlerRecord record = {kind, msg_id, function, context, GetCurrentThreadId()};
    const HRESULT hr = map->AddHandler(record);
    map->Release();
    return FAILED(hr) ? E_FAIL : S_OK;
  }

  HRESULT RemoveHandlerRecord(const ZRMsgHandlerRecord& record) override {
    CZRMsgMap* map = Acquire(map_);
    if (!map) return E_FAIL;
    const HRESULT hr = map->RemoveHandler(record);
    map->Release();
    return hr;
  }

  HRESULT AddContextHandler(void* context, DWORD msg_id, ZRMsgContextHandlerFn function) override {
    return AddHandlerRecord(kZRMsgContextHandler, msg_id, reinterpret_cast<ZRMsgAnyFn>(function), context);
  }
  HRESULT RemoveContextHandler(void* context, DWORD msg_id, ZRMsgContextHandlerFn function) override {
    return RemoveHandlerRecord({kZRMsgContextHandler, msg_id, reinterpret_cast<ZRMsgAnyFn>(function), context, 0});
  }
  HRESULT AddHandler(DWORD msg_id, ZRMsgHandlerFn function) override {
    return AddHandlerRecord(kZRMsgPlainHandler, msg_id, reinterpret_cast<ZRMsgAnyFn>(function), nullptr);
  }
  HRESULT RemoveHandler(DWORD msg_id, ZRMsgHandlerFn function) override {
    return RemoveHandlerRecord({kZRMsgPlainHandler, msg_id, reinterpret_cast<ZRMsgAnyFn>(function), nullptr, 0});
  }

  HRESULT CreateParts() override {
    if (CZRMsgStub* existing = Acquire(stub_)) {
      existing->Release();
      return S_OK;
    }
    CZRMsgMap* map = TTComObject<CZRMsgMap>::New();
    if (!map) return E_OUTOFMEMORY;
    if (FAILED(map->Init(nullptr))) {
      map->Release();
      return E_FAIL;
    }
    CZRMsgDispatcher* dispatcher = TTComObject<CZRMsgDispatcher>::New();
    if (!dispatcher || FAILED(dispatcher->Init(nullptr))) {
      if (dispatcher) dispatcher->Release();
      map->Uninit();
      map->Release();
      return E_FAIL;
    }
    dispatcher->SetMsgMap(map);
    CZRMsgStub* stub = TTComObject<CZRMsgStub>::New();
    if (!stub || FAILED(stub->Init(nullptr))) {
      if (stub) stub->Release();
      dispatcher->Uninit();
      dispatcher->Release();
      map->Uninit();
      map->Release();
      return E_FAIL;
    }
    stub->SetDispatcher(dispatcher);
    AcquireSRWLockExclusive(&parts_lock_);
    map_ = map;
    dispatcher_ = dispatcher;
    stub_ = stub;
    ReleaseSRWLockExclusive(&parts_lock_);
    return S_OK;
  }

  HRESULT DestroyParts() override {
    AcquireSRWLockExclusive(&parts_lock_);
    CZRMsgStub* stub = stub_;
    CZRMsgDispatcher* dispatcher = dispatcher_;
    CZRMsgMap* map = map_;
    stub_ = nullptr;
    dispatcher_ = nullptr;
    map_ = nullptr;
    ReleaseSRWLockExclusive(&parts_lock_);
    if (stub) {
      stub->Uninit();
      stub->SetDispatcher(nullptr);
      stub->Release();
    }
    if (dispatcher) {
      dispatcher->Uninit();
      dispatcher->Release();
    }
    if (map) {
      map->Uninit();
      map->Release();
    }
    return S_OK;
  }

 private:
  template <class T>
  T* Acquire(T* const& part) {
    AcquireSRWLockShared(&parts_lock_);
    T* p = part;
    if (p) p->AddRef();
    ReleaseSRWLockShared(&parts_lock_);
    return p;
  }

  SRWLOCK parts_lock_ = SRWLOCK_INIT;
  CZRMsgMap* map_ = nullptr;
  CZRMsgDispatcher* dispatcher_ = nullptr;
  CZRMsgStub* stub_ = nullptr;
};

}  // namespace

HRESULT CreateZRMsgObject(TCOMIUnknown** out) {
  if (!out) return E_POINTER;
  *out = TTComObject<CZRMsg>::New();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetZRMsg(IZRMsg** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IZRCore* core = AcquireZRCore();
  if (!core) return E_FAIL;
  TCOMIUnknown* bus = nullptr;
  const HRESULT hr = core->GetObject(kZRMsgObjectId, &bus);
  core->Release();
  if (FAILED(hr) || !bus) return E_FAIL;
  *out = static_cast<IZRMsg*>(bus);  // id 3 is the bus by contract of the creator table
  return S_OK;
}

BOOL PostZRMsg(DWORD msg_id, LPARAM param) {
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus))) return FALSE;
  const BOOL result = bus->PostMsg(msg_id, param, TRUE);
  bus->Release();
  return result;
}

BOOL PostZRMsgOwned(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type) {
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus))) {
    if (type && type->free_record) type->free_record(record);
    return FALSE;
  }
  const BOOL result = bus->PostOwnedMsg(msg_id, record, type, TRUE);
  bus->Release();
  return result;
}
