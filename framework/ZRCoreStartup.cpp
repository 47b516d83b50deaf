#include "framework/ZRCoreStartup.h"

#include "framework/ZRCoreCreator.h"

namespace {

// Guards the published pointer so that an acquire never races the shut-down's release.
SRWLOCK g_core_lock = SRWLOCK_INIT;
IZRCore* g_core = nullptr;

}  // namespace

IZRCore* AcquireZRCore() {
  AcquireSRWLockShared(&g_core_lock);
  IZRCore* core = g_core;
  if (core) core->AddRef();
  ReleaseSRWLockShared(&g_core_lock);
  return core;
}

HRESULT StartZRCore() {
  if (IZRCore* existing = AcquireZRCore()) {
    existing->Release();
    return E_FAIL;
  }
  IZRCoreCreator* creator = nullptr;
  HRESULT hr = CreateZRCoreCreator(&creator);
  if (FAILED(hr) || !creator) return FAILED(hr) ? hr : E_FAIL;
  hr = creator->Init(nullptr);
  if (FAILED(hr)) {
    creator->Release();
    return hr;
  }
  TCOMIUnknown* object = nullptr;
  hr = creator->CreateObject(kZRCoreObjectId, &object);
  if (FAILED(hr) || !object) {
    creator->Uninit();
    creator->Release();
    return E_FAIL;
  }
  // Id 1 is the core table by contract of the creator table.
  IZRCore* core = static_cast<IZRCore*>(object);
  hr = core->Init(nullptr);
  if (FAILED(hr)) {
    core->Release();
    creator->Uninit();
    creator->Release();
    return hr;
  }
  hr = core->RegisterCreator(kZRCoreCreatorId, creator);
  if (FAILED(hr)) {
    core->Uninit();
    core->Release();
    creator->Uninit();
    creator->Release();
    return hr;
  }
  creator->Release();  // the core holds it now

  AcquireSRWLockExclusive(&g_core_lock);
  const bool raced = g_core != nullptr;
  if (!raced) g_core = core;
  ReleaseSRWLockExclusive(&g_core_lock);
  if (raced) {
    core->Uninit();
    core->Release();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT StartZRMsgBus() {
  IZRCore* core = AcquireZRCore();
  if (!core) return E_FAIL;
  TCOMIUnknown* bus = nullptr;
  HRESULT hr = core->CreateObject(kZRMsgObjectId, &bus);
  if (FAILED(hr) || !bus) {
    core->Release();
    return E_FAIL;
  }
  hr = bus->Init(nullptr);
  if (FAILED(hr)) {
    bus->Release();
    core->Release();
    return E_FAIL;
  }
  hr = core->RegisterObject(kZRMsgObjectId, bus, TRUE);
  if (FAILED(hr)) {
    bus->Uninit();
    bus->Release();
    core->Release();
    return E_FAIL;
  }
  bus->Release();  // the core owns it
  core->Release();
  return S_OK;
}

void ShutdownZRCore() {
  AcquireSRWLockExclusive(&g_core_lock);
  IZRCore* core = g_core;
  g_core = nullptr;
  ReleaseSRWLockExclusive(&g_core_lock);
  if (!core) return;
  core->Uninit();
  core->Release();
}
