#include "services/sso/KORVAControl/ValueStore.h"

#include <atomic>

namespace korva {
namespace {

std::atomic<IValueStore*> g_override{nullptr};

}  // namespace

bool CMemoryValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = values_.find(name);
  if (it == values_.end()) return false;
  *bytes = it->second;
  return true;
}

bool CMemoryValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  values_[name] = bytes;
  return true;
}

IValueStore* ControlValueStore() {
  if (IValueStore* store = g_override.load()) return store;
  static CMemoryValueStore process_store;
  return &process_store;
}

IValueStore* SetControlValueStoreForTesting(IValueStore* store) { return g_override.exchange(store); }

}  // namespace korva
