#include "framework/ZRCoreCreator.h"

#include <atomic>

#include "framework/ZRMsg.h"

namespace {

std::atomic<HRESULT (*)(TCOMIUnknown**)> g_config_file_creator{nullptr};

HRESULT CreateCore(const ZRCreatorEntry*, TCOMIUnknown** out) { return CreateZRCoreObject(out); }

HRESULT CreateBus(const ZRCreatorEntry*, TCOMIUnknown** out) { return CreateZRMsgObject(out); }

HRESULT CreateConfigFile(const ZRCreatorEntry*, TCOMIUnknown** out) {
  HRESULT (*create)(TCOMIUnknown**) = g_config_file_creator.load();
  return create ? create(out) : E_FAIL;
}

const ZRCreatorEntry kProgramCreators[] = {
    {kZRCoreObjectId, L"", &CreateCore},
    {kZRMsgObjectId, L"", &CreateBus},
    {kZRConfigFileObjectId, L"", &CreateConfigFile},
};

}  // namespace

HRESULT CZRCoreCreator::CreateObject(DWORD id, TCOMIUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    if (table_[i].id != id) continue;
    if (!table_[i].create) return E_FAIL;
    TCOMIUnknown* object = nullptr;
    if (FAILED(table_[i].create(&table_[i], &object)) || !object) return E_FAIL;
    *out = object;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CreateZRCoreCreator(IZRCoreCreator** out) {
  if (!out) return E_POINTER;
  *out = TTComObject<CZRCoreCreator>::New(kProgramCreators, sizeof(kProgramCreators) / sizeof(kProgramCreators[0]));
  return *out ? S_OK : E_OUTOFMEMORY;
}

void SetZRConfigFileCreator(HRESULT (*create)(TCOMIUnknown** out)) { g_config_file_creator.store(create); }
