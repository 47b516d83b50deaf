#include "framework/ZRCore.h"

#include "Util/CriticalSectionLock.h"

CZRCore::CZRCore() { InitializeCriticalSection(&lock_); }

CZRCore::~CZRCore() {
  TearDown();
  DeleteCriticalSection(&lock_);
}

HRESULT CZRCore::Init(void*) { return S_OK; }

HRESULT CZRCore::Uninit() {
  TearDown();
  return S_OK;
}

void CZRCore::Drop(const Entry& entry) {
  if (entry.initialised) entry.object->Uninit();
  if (entry.owned) entry.object->Release();
}

void CZRCore::TearDown() {
  std::map<DWORD, Entry> objects;
  std::vector<CreatorEntry> creators;
  {
    CCriticalSectionLock lock(&lock_);
    objects.swap(objects_);
    creators.swap(creators_);
  }
  // The bus goes last: the others may still post while they shut down.
  for (const auto& item : objects) {
    if (item.first != kZRMsgObjectId) Drop(item.second);
  }
  auto bus = objects.find(kZRMsgObjectId);
  if (bus != objects.end()) Drop(bus->second);
  for (const CreatorEntry& c : creators) {
    c.creator->Uninit();
    c.creator->Release();
  }
}

HRESULT CZRCore::RegisterCreator(DWORD id, IZRCoreCreator* creator) {
  if (!creator) return E_POINTER;
  CCriticalSectionLock lock(&lock_);
  for (const CreatorEntry& c : creators_) {
    if (c.id == id) return E_FAIL;
  }
  creator->AddRef();
  creators_.push_back({id, creator});
  return S_OK;
}

HRESULT CZRCore::CreateObject(DWORD id, TCOMIUnknown** out) { return CreateObjectEx(id, out, FALSE, nullptr); }

HRESULT CZRCore::CreateObjectEx(DWORD id, TCOMIUnknown** out, BOOL init, void* param) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<IZRCoreCreator*> creators;
  {
    CCriticalSectionLock lock(&lock_);
    for (const CreatorEntry& c : creators_) {
      c.creator->AddRef();
      creators.push_back(c.creator);
    }
  }
  TCOMIUnknown* object = nullptr;
  for (IZRCoreCreator* creator : creators) {
    if (!object) {
      TCOMIUnknown* made = nullptr;
      if (SUCCEEDED(creator->CreateObject(id, &made)) && made) object = made;
    }
    creator->Release();
  }
  if (!object) return E_FAIL;
  if (init) {
    const HRESULT hr = object->Init(param);
    if (FAILED(hr)) {
      object->Release();
      return hr;
    }
  }
  *out = object;
  return S_OK;
}

HRESULT CZRCore::GetObject(DWORD id, TCOMIUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CCriticalSectionLock lock(&lock_);
  auto it = objects_.find(id);
  if (it == objects_.end()) return E_FAIL;
  it->second.object->AddRef();
  *out = it->second.object;
  return S_OK;
}

HRESULT CZRCore::GetOrCreateObject(DWORD id, TCOMIUnknown** out, BOOL init, void* param) {
  if (!out) return E_POINTER;
  if (SUCCEEDED(GetObject(id, out))) return S_OK;
  TCOMIUnknown* created = nullptr;
  const HRESULT hr = CreateObjectEx(id, &created, init, param);
  if (FAILED(hr)) return hr;
  {
    CCriticalSectionLock lock(&lock_);
    auto it = objects_.find(id);
    if (it == objects_.end()) {
      created->AddRef();  // the table's reference; the caller keeps the creation's
      objects_[id] = Entry{created, true, init != FALSE};
      *out = created;
      return S_OK;
    }
    // Another thread registered the id meanwhile: hand out that one.
    it->second.object->AddRef();
    *out = it->second.object;
  }
  if (init) created->Uninit();
  created->Release();
  return S_OK;
}

HRESULT CZRCore::Register(DWORD id, TCOMIUnknown* object, bool owned, bool initialised) {
  if (!object) return E_POINTER;
  CCriticalSectionLock lock(&lock_);
  if (objects_.count(id)) return E_FAIL;
  if (owned) object->AddRef();
  objects_[id] = Entry{object, owned, initialised};
  return S_OK;
}

HRESULT CZRCore::RegisterObject(DWORD id, TCOMIUnknown* object, BOOL initialised) {
  return Register(id, object, true, initialised != FALSE);
}

HRESULT CZRCore::RegisterObjectNoRef(DWORD id, TCOMIUnknown* object, BOOL initialised) {
  return Register(id, object, false, initialised != FALSE);
}

HRESULT CZRCore::UnregisterObject(DWORD id) {
  Entry entry;
  {
    CCriticalSectionLock lock(&lock_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return E_FAIL;
    entry = it->second;
    objects_.erase(it);
  }
  Drop(entry);
  return S_OK;
}

HRESULT CreateZRCoreObject(TCOMIUnknown** out) {
  if (!out) return E_POINTER;
  *out = TTComObject<CZRCore>::New();
  return *out ? S_OK : E_OUTOFMEMORY;
}
