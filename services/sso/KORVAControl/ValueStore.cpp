#include "services/sso/KORVAControl/ValueStore.h"

#include <atomic>

#include "services/config/KTCommonConfig.h"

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

CCommonConfigValueStore::CCommonConfigValueStore() : config_(new KTConfigFile::CKTCommonConfig()) {}

CCommonConfigValueStore::~CCommonConfigValueStore() = default;

bool CCommonConfigValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  DWORD size = 0;
  if (!config_->Get(name.c_str(), nullptr, 0, &size) || size == 0) return false;
  std::vector<uint8_t> value(size);
  DWORD read = 0;
  if (!config_->Get(name.c_str(), value.data(), size, &read) || read != size) return false;
  bytes->swap(value);
  return true;
}

bool CCommonConfigValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  return config_->Set(name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())) != FALSE;
}

IValueStore* ControlValueStore() {
  if (IValueStore* store = g_override.load()) return store;
  static CCommonConfigValueStore shared_file;
  return &shared_file;
}

IValueStore* SetControlValueStoreForTesting(IValueStore* store) { return g_override.exchange(store); }

}  // namespace korva
