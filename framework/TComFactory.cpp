#include "framework/TComFactory.h"

#include <algorithm>
#include <cwchar>

#include "Util/CriticalSectionLock.h"
#include "Util/StringUtil.h"
#include "framework/TCore.h"

const wchar_t TComFactory::kLoadPluginService[] = L"framework/LoadPlugin";
const wchar_t TComFactory::kRegisterTComService[] = L"framework/RegisterTCom";
const wchar_t TComFactory::kPluginLoadedEvent[] = L"framework/pluginLoaded";
const wchar_t TComFactory::kPluginUnloadEvent[] = L"framework/pluginUnload";

namespace {

// Ids provided by known plug-ins; an empty name means built into the program.
struct KnownPlugin {
  DWORD id;
  const wchar_t* name;
};
const KnownPlugin kKnownPlugins[] = {
    {1, L""},
    {3, L""},
    {7, L"KTWebFW.DLL"},
};

bool SameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  return CompareIgnoreCaseOrdinal(a, wcslen(a), b, wcslen(b)) == 0;
}

}  // namespace

TComFactory& TComFactory::Instance() {
  static TComFactory factory;
  return factory;
}

TComFactory::TComFactory() { InitializeCriticalSection(&lock_); }

TComFactory::~TComFactory() {
  delete builtin_;
  DeleteCriticalSection(&lock_);
}

const TComFactoryEntry* TComFactory::FindEntry(DWORD id) {
  CCriticalSectionLock lock(&lock_);
  for (const TComFactoryEntry* entry : entries_) {
    if (entry->id == id) return entry;
  }
  return nullptr;
}

const TComFactoryEntry* TComFactory::GetEntry(DWORD id) {
  if (const TComFactoryEntry* entry = FindEntry(id)) return entry;
  const wchar_t* plugin = nullptr;
  for (const KnownPlugin& known : kKnownPlugins) {
    if (known.id == id) plugin = known.name;
  }
  if (!plugin || !*plugin) return nullptr;
  ITComFactoryHost* host;
  {
    CCriticalSectionLock lock(&lock_);
    host = host_;
  }
  if (!host) return nullptr;
  // The plug-in announces its entries while it loads.
  host->CallService(kLoadPluginService, const_cast<wchar_t*>(plugin));
  return FindEntry(id);
}

int TComFactory::AddEntry(const TComFactoryEntry* entry) {
  if (!entry) return -1;
  CCriticalSectionLock lock(&lock_);
  for (const TComFactoryEntry* held : entries_) {
    if (held->id == entry->id) return -1;
  }
  entries_.push_back(entry);
  return 0;
}

void TComFactory::RegisterBuiltins() {
  CCriticalSectionLock lock(&lock_);
  if (builtin_) return;
  builtin_ = new TComFactoryEntry{1, 0, nullptr, 0, &CreateTCoreObject};
  for (const TComFactoryEntry* held : entries_) {
    if (held->id == builtin_->id) return;  // someone else's id 1 came first
  }
  entries_.push_back(builtin_);
}

void TComFactory::Subscribe(ITComFactoryHost* host) {
  {
    CCriticalSectionLock lock(&lock_);
    host_ = host;
  }
  if (!host) return;
  host->RegisterFrameworkService(kRegisterTComService, &RegisterTComHandler, this);
  host->AddHook(kPluginLoadedEvent, &PluginLoadedHandler, this);
  host->AddHook(kPluginUnloadEvent, &PluginUnloadHandler, this);
}

int TComFactory::OnPluginLoaded(const TComPluginDescriptor* descriptor) {
  if (!descriptor || !descriptor->get_entries) return 0;
  const TComFactoryEntry* entries = nullptr;
  DWORD count = 0;
  if (FAILED(descriptor->get_entries(&entries, &count)) || !entries) return 0;
  for (DWORD i = 0; i < count; ++i) AddEntry(&entries[i]);
  return 0;
}

int TComFactory::OnPluginUnload(const wchar_t* plugin_name) {
  std::vector<DWORD> ids;
  {
    CCriticalSectionLock lock(&lock_);
    auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const TComFactoryEntry* entry) {
      if (!SameNameIgnoringCase(entry->plugin_name, plugin_name)) return false;
      ids.push_back(entry->id);
      return true;
    });
    entries_.erase(gone, entries_.end());
  }
  // Outside the lock: an object's Uninit may come back to the factory.
  if (IZRCore* core = AcquireTCore()) {
    for (DWORD id : ids) core->UnregisterObject(id);
    core->Release();
  }
  return 0;
}

void TComFactory::RemoveAllEntries() {
  TComFactoryEntry* builtin;
  {
    CCriticalSectionLock lock(&lock_);
    entries_.clear();  // plug-ins' and the IPC client's records belong to them
    builtin = builtin_;
    builtin_ = nullptr;
  }
  delete builtin;
  ReleaseTCore();
}

int TComFactory::RegisterTComHandler(void* context, void* param) {
  return static_cast<TComFactory*>(context)->AddEntry(static_cast<const TComFactoryEntry*>(param));
}

int TComFactory::PluginLoadedHandler(void* context, void* param) {
  return static_cast<TComFactory*>(context)->OnPluginLoaded(static_cast<const TComPluginDescriptor*>(param));
}

int TComFactory::PluginUnloadHandler(void* context, void* param) {
  return static_cast<TComFactory*>(context)->OnPluginUnload(static_cast<const wchar_t*>(param));
}
