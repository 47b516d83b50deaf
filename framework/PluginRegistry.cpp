#include "framework/PluginRegistry.h"

#include <algorithm>

#include "framework/PluginLoader.h"

const CPluginRegistry::LibraryOps CPluginRegistry::kSystemLibraryOps = {&CPluginLoader::LibraryAgreesToUnload,
                                                                         &CPluginLoader::FreeByHandle};

CPluginRegistry::~CPluginRegistry() {
  for (CPluginAppInfo* app : app_infos_) delete app;
  for (CPluginInfo* info : infos_) delete info;
}

IUnknown* CPluginRegistry::IdentityOf(IUnknown* object) {
  if (!object) return nullptr;
  IUnknown* identity = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) {
    return object;
  }
  identity->Release();  // only the address is kept
  return identity;
}

CPluginInfo* CPluginRegistry::AddPlugin(IUnknown* plugin, HMODULE module) {
  auto* info = new CPluginInfo();
  infos_.push_back(info);
  entries_.push_back(Entry{IdentityOf(plugin), module, info});
  return info;
}

CPluginAppInfo* CPluginRegistry::AddAppInfo() {
  auto* app = new CPluginAppInfo();
  app_infos_.push_back(app);
  return app;
}

void CPluginRegistry::Clear() {
  for (CPluginInfo* info : infos_) delete info;
  infos_.clear();
  for (CPluginAppInfo* app : app_infos_) delete app;
  app_infos_.clear();
  entries_.clear();
}

const CPluginRegistry::Entry* CPluginRegistry::FindIdentity(IUnknown* identity) const {
  if (!identity) return nullptr;
  for (const Entry& entry : entries_) {
    if (entry.identity == identity) return &entry;
  }
  return nullptr;
}

bool CPluginRegistry::Lookup(IUnknown* plugin, std::wstring* name, GUID* identifier) const {
  const Entry* entry = Find(plugin);
  if (!entry) return false;
  if (name) *name = entry->info->name();
  if (identifier) *identifier = entry->info->identifier();
  return true;
}

bool CPluginRegistry::CanUnload(IUnknown* plugin) const {
  const Entry* entry = Find(plugin);
  return entry && ops_.can_unload(entry->module);
}

void CPluginRegistry::UnloadByIdentity(IUnknown* identity) {
  const Entry* found = FindIdentity(identity);
  if (!found) return;
  const Entry entry = *found;
  entries_.erase(entries_.begin() + (found - entries_.data()));
  infos_.erase(std::remove(infos_.begin(), infos_.end(), entry.info), infos_.end());
  delete entry.info;
  ops_.free(entry.module);
}
