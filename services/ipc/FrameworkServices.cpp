/*
 * Adapts the factory's (context, param) handlers to the registries' callback shapes, carrying each
 * handler pointer as the registration's extra word. The IPC functions below forward to the
 * process's CServiceManager and CEventHookManager singletons.
 */
#include "services/ipc/FrameworkServices.h"

namespace IPC {

namespace {

// The factory's handlers are (context, param) functions; the registries call them through these
// with the handler itself kept as the extra word.
uint32_t CallFactoryService(void* object, uintptr_t a, uintptr_t, void* context) {
  // The fourth argument holds the factory handler and the first its context; a becomes the param,
  // b is ignored and the answer is cut to 32 bits.
  return static_cast<uint32_t>(reinterpret_cast<ITComFactoryHost::Handler>(context)(object, reinterpret_cast<void*>(a)));
}

uint32_t CallFactoryHook(void* context, uintptr_t a, uintptr_t, uintptr_t extra) {
  // Matches kWithContextAndExtra: extra holds the handler, as added by AddHook below.
  return static_cast<uint32_t>(reinterpret_cast<ITComFactoryHost::Handler>(extra)(context, reinterpret_cast<void*>(a)));
}

class CFrameworkServiceHost : public ITComFactoryHost {
 public:
  void CallService(const wchar_t* path, void* param) override {
    // The param travels as a with b set to 0; the service's answer is dropped.
    CServiceManager::Instance().CallService(path, reinterpret_cast<uintptr_t>(param), 0);
  }
  DWORD RegisterFrameworkService(const wchar_t* path, Handler handler, void* context) override {
    // A null handler registers nothing and answers 0.
    if (!handler) return 0;
    return CServiceManager::Instance().RegisterService(path, &CallFactoryService, context,
                                                       reinterpret_cast<void*>(handler));
  }
  DWORD AddHook(const wchar_t* event, Handler handler, void* context) override {
    if (!handler) return 0;
    return CEventHookManager::Instance().AddHook(event, &CallFactoryHook, context, reinterpret_cast<uintptr_t>(handler));
  }
};

}  // namespace

ITComFactoryHost& FrameworkServiceHost() {
  static CFrameworkServiceHost host;
  return host;
}

uint32_t AddHook(const wchar_t* event_name, CEventHookManager::PlainFn callback) {
  return CEventHookManager::Instance().AddHook(event_name, callback);
}

uint32_t FireEvent(CEventHookManager::EventHandle event) { return CEventHookManager::Instance().Fire(event, 0, 0); }

CEventHookManager::EventHandle CreateIpcConnectEvent() { return CEventHookManager::Instance().CreateIpcConnectEvent(); }

uint32_t CallService(const wchar_t* path, uintptr_t a, uintptr_t b) {
  return CServiceManager::Instance().CallService(path, a, b);
}

uint32_t RegisterFrameworkService() { return CServiceManager::Instance().RegisterFrameworkService(); }

}  // namespace IPC
