#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/TComFactory.h"
#include "framework/TComUnknown.h"
#include "services/ipc/IpcCallback.h"

namespace IPC {

class CMessageDispatcher;

// How components use IPC: the dispatcher's operations behind the component interface of the
// in-process framework (object id 3 of the component factory). The slots keep their order; the
// reserved ones do nothing and answer 0.
class IPCSPI : public TCOMIUnknown {
 public:
  virtual uint32_t SendLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                       std::string* reply, BOOL on_owner_thread) = 0;
  virtual uint32_t PostLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                       IpcMessageCallback callback, void* context, BOOL on_owner_thread,
                                       uint32_t timeout_seconds) = 0;
  virtual uint32_t SendIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                                  std::string* reply, uint32_t timeout_seconds) = 0;
  virtual uint32_t PostIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                                  IpcMessageCallback callback, void* context, BOOL on_owner_thread,
                                  uint32_t timeout_seconds) = 0;
  virtual uint32_t GetServiceAddress(const wchar_t* pattern, std::vector<std::wstring>* addresses) = 0;
  virtual uint32_t Reserved9(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) = 0;
  virtual uint32_t Reserved10(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              uintptr_t) = 0;
  virtual uint32_t Reserved11(uintptr_t, uintptr_t, uintptr_t, uintptr_t) = 0;
  // 0 when registered; E_FAIL when the id has a handler already (which stays).
  virtual uint32_t RegisterMessageHandler(uint32_t message_id, IpcMessageCallback callback, void* context,
                                          BOOL on_owner_thread) = 0;
  virtual uint32_t UnregisterMessageHandler(uint32_t message_id, IpcMessageCallback callback) = 0;
  virtual uint32_t Reserved14(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              uintptr_t) = 0;

 protected:
  ~IPCSPI() = default;
};

// The IPC service object. Reference counted with interlocked operations (components on any
// thread share it); the last Release deletes it. Calls go to the dispatcher it was made with.
class IPCServiceProvider final : public IPCSPI {
 public:
  static constexpr DWORD kObjectId = 3;

  // A new object with one reference, over the process's dispatcher; S_OK, or E_OUTOFMEMORY.
  static HRESULT Create(DWORD object_id, TCOMIUnknown** out);

  explicit IPCServiceProvider(CMessageDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Init(void*) override { return S_OK; }
  HRESULT Uninit() override { return S_OK; }

  uint32_t SendLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length, std::string* reply,
                               BOOL on_owner_thread) override;
  uint32_t PostLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                               IpcMessageCallback callback, void* context, BOOL on_owner_thread,
                               uint32_t timeout_seconds) override;
  uint32_t SendIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                          std::string* reply, uint32_t timeout_seconds) override;
  uint32_t PostIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                          IpcMessageCallback callback, void* context, BOOL on_owner_thread,
                          uint32_t timeout_seconds) override;
  uint32_t GetServiceAddress(const wchar_t* pattern, std::vector<std::wstring>* addresses) override;
  uint32_t Reserved9(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  uint32_t Reserved10(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                      uintptr_t) override {
    return 0;
  }
  uint32_t Reserved11(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  uint32_t RegisterMessageHandler(uint32_t message_id, IpcMessageCallback callback, void* context,
                                  BOOL on_owner_thread) override;
  uint32_t UnregisterMessageHandler(uint32_t message_id, IpcMessageCallback callback) override;
  uint32_t Reserved14(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                      uintptr_t) override {
    return 0;
  }

 private:
  ~IPCServiceProvider() = default;

  CMessageDispatcher& dispatcher_;
  volatile LONG refs_ = 1;
};

// The component factory's entry of the IPC service object: id 3, no plug-in name, Create.
extern const TComFactoryEntry kIpcServiceFactoryEntry;

}  // namespace IPC
