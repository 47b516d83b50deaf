#pragma once

#include <cstdint>

#include "framework/TComFactory.h"
#include "services/ipc/EventHookManager.h"
#include "services/ipc/ServiceManager.h"

// The platform's service registry and event hooks as the component factory asks for them
// (framework/TComFactory.h), and the short entry points components use, all over the process's
// singletons. Any thread.
namespace IPC {

// What TComFactory::Subscribe takes: its services and hooks land in the process's
// CServiceManager and CEventHookManager.
ITComFactoryHost& FrameworkServiceHost();

// The facade of the two registries.
uint32_t AddHook(const wchar_t* event_name, CEventHookManager::PlainFn callback);
uint32_t FireEvent(CEventHookManager::EventHandle event);  // Fire(event, 0, 0)
CEventHookManager::EventHandle CreateIpcConnectEvent();
uint32_t CallService(const wchar_t* path, uintptr_t a, uintptr_t b);
uint32_t RegisterFrameworkService();

}  // namespace IPC
