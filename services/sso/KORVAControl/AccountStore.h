#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Util/ComObject.h"
#include "Util/ComPtr.h"
#include "services/sso/KORVAControl/LoginObjects.h"
#include "services/sso/KORVAControl/ValueStore.h"

namespace korva {

using KTSSO::ILoginAccountStore;

// A list of bags as bytes and back: numbers, texts and buffers travel; a bag or list inside an
// entry is left out. Decoding refuses truncated or malformed bytes as a whole.
std::vector<uint8_t> EncodeBagList(ILoginAccountList* list);
bool DecodeBagList(const std::vector<uint8_t>& bytes, utils::TComPtr<ILoginAccountList>* list);

// Reads and writes a value sealed with the user's data protection: saved entries hold
// remembered credentials. A value that cannot be opened reads as missing.
bool ReadSealedValue(IValueStore* store, const std::wstring& name, std::vector<uint8_t>* plain);
bool WriteSealedValue(IValueStore* store, const std::wstring& name, const std::vector<uint8_t>& plain);

// The control's saved-account lists, one per service (kind 3 only), kept sealed in the
// control's value store. Loading gives a fresh copy the caller may change; saving replaces the
// stored list and completes each entry with its account kind.
class CLoginAccountStore : public utils::CComRootBase, public utils::TComDispatchStub<ILoginAccountStore> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();
  static utils::TComPtr<ILoginAccountStore> Make();

  HRESULT STDMETHODCALLTYPE LoadList(DWORD kind, DWORD service_id, ILoginAccountList** list) override;
  HRESULT STDMETHODCALLTYPE SaveList(DWORD kind, DWORD service_id, ILoginAccountList* list) override;

  // The value name of a service's list.
  static std::wstring ValueName(DWORD service_id);

 protected:
  ~CLoginAccountStore() = default;
};

}  // namespace korva
