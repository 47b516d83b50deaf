#include "framework/TCore.h"

#include "framework/TComFactory.h"

namespace {

SRWLOCK g_tcore_lock = SRWLOCK_INIT;
IZRCore* g_tcore = nullptr;

// Creates objects through the component factory's entries.
class CTCoreCreator : public IZRCoreCreator {
 public:
  HRESULT Init(void*) override { return S_OK; }
  HRESULT Uninit() override { return S_OK; }
  HRESULT CreateObject(DWORD id, TCOMIUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const TComFactoryEntry* entry = TComFactory::Instance().GetEntry(id);
    if (!entry || !entry->creator) return E_FAIL;
    TCOMIUnknown* object = nullptr;
    if (FAILED(entry->creator(id, &object)) || !object) return E_FAIL;
    *out = object;
    return S_OK;
  }
};

}  // namespace

HRESULT CreateTCoreObject(DWORD, TCOMIUnknown** out) { return CreateZRCoreObject(out); }

IZRCore* AcquireTCore() {
  AcquireSRWLockShared(&g_tcore_lock);
  IZRCore* core = g_tcore;
  if (core) core->AddRef();
  ReleaseSRWLockShared(&g_tcore_lock);
  return core;
}

HRESULT BootstrapTCore() {
  if (IZRCore* existing = AcquireTCore()) {
    existing->Release();
    return E_FAIL;
  }
  TComFactory::Instance().RegisterBuiltins();
  IZRCoreCreator* creator = TTComObject<CTCoreCreator>::New();
  if (!creator) return E_FAIL;
  TCOMIUnknown* object = nullptr;
  if (FAILED(creator->Init(nullptr)) || FAILED(creator->CreateObject(1, &object)) || !object) {
    creator->Release();
    return E_FAIL;
  }
  IZRCore* core = static_cast<IZRCore*>(object);  // id 1 is the table by the built-in entry
  if (FAILED(core->Init(nullptr))) {
    core->Release();
    creator->Release();
    return E_FAIL;
  }
  const HRESULT hr = core->RegisterCreator(2, creator);
  creator->Release();
  AcquireSRWLockExclusive(&g_tcore_lock);
  const bool publish = SUCCEEDED(hr) && !g_tcore;
  if (publish) g_tcore = core;
  ReleaseSRWLockExclusive(&g_tcore_lock);
  if (!publish) {
    core->Uninit();
    core->Release();
    return E_FAIL;
  }
  return S_OK;
}

void ReleaseTCore() {
  AcquireSRWLockExclusive(&g_tcore_lock);
  IZRCore* core = g_tcore;
  g_tcore = nullptr;
  ReleaseSRWLockExclusive(&g_tcore_lock);
  if (!core) return;
  core->Uninit();
  core->Release();
}
