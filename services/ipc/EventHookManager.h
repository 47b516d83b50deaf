#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Util/Singleton.h"
#include "services/ipc/OwnerThread.h"

// Named events of the process ("framework/ipcConnect") with the hooks attached to them. Firing
// an event calls its hooks in the order they were added, until one of them answers non-zero.
//
// Any thread. The manager's lock guards the event list, each event's lock its hooks; hooks are
// called with no lock held, so a hook may add hooks or fire events itself.
class CEventHookManager : public utils::CSingleton<CEventHookManager> {
 public:
  enum HookKind : uint32_t {
    kPlain = 1,                // callback(a, b)
    kWithExtra = 2,            // callback(a, b, extra)
    kWithContext = 3,          // callback(context, a, b)
    kWithContextAndExtra = 4,  // callback(context, a, b, extra)
    kWindowMessage = 5,        // SendMessageW(window, message, a, b); never stops the walk
  };
  typedef uint32_t (*PlainFn)(uintptr_t a, uintptr_t b);
  typedef uint32_t (*WithExtraFn)(uintptr_t a, uintptr_t b, uintptr_t extra);
  typedef uint32_t (*WithContextFn)(void* context, uintptr_t a, uintptr_t b);
  typedef uint32_t (*WithContextAndExtraFn)(void* context, uintptr_t a, uintptr_t b, uintptr_t extra);

  // An event's handle is its number (never 0); a hook's is (event number << 16) | hook number.
  typedef uint32_t EventHandle;
  static const wchar_t kIpcConnectEvent[];  // "framework/ipcConnect"
  static constexpr size_t kMaxNameLength = 63;
  static constexpr uint32_t kUnknownEvent = 0xFFFFFFFF;

  CEventHookManager();
  ~CEventHookManager();
  CEventHookManager(const CEventHookManager&) = delete;
  CEventHookManager& operator=(const CEventHookManager&) = delete;

  // Creates "framework/ipcConnect"; 0 when it exists already.
  EventHandle CreateIpcConnectEvent();

  // Adds a hook to the named event; its handle, or 0 when there is no such event.
  uint32_t AddHook(const wchar_t* event_name, PlainFn callback);
  uint32_t AddHook(const wchar_t* event_name, WithExtraFn callback, uintptr_t extra);
  uint32_t AddHook(const wchar_t* event_name, WithContextFn callback, void* context);
  uint32_t AddHook(const wchar_t* event_name, WithContextAndExtraFn callback, void* context, uintptr_t extra);
  uint32_t AddHook(const wchar_t* event_name, HWND window, UINT message);

  // Called instead of hooks while the event has none.
  bool SetDefaultHandler(EventHandle event, PlainFn handler);

  // Calls the event's hooks with (a, b); the first non-zero answer of a kind 1-4 hook ends the
  // walk and is returned, else 0. Without hooks, the default handler's answer (0 without one).
  // kUnknownEvent for an unknown handle.
  uint32_t Fire(EventHandle event, uintptr_t a, uintptr_t b);

  // The GUI thread (its id, loopback window and handle), bound by the application at start.
  void SetOwnerThread(DWORD thread_id, HWND window, HANDLE thread);
  // Fire run on the owner thread while the caller waits (at once on it, or with none bound):
  // hooks that touch windows. 0xFFFFFFFF also when that thread cannot be reached.
  uint32_t FireOnOwnerThread(EventHandle event, uintptr_t a, uintptr_t b);

 private:
  struct Hook {
    HookKind kind;
    uint32_t number;
    union {
      PlainFn plain;
      WithExtraFn with_extra;
      WithContextFn with_context;
      WithContextAndExtraFn with_context_and_extra;
      HWND window;
    } target;
    union {
      void* context;
      UINT message;
    } receiver;
    uintptr_t extra;
  };
  struct Event {
    wchar_t name[kMaxNameLength + 1];
    EventHandle number;
    PlainFn default_handler = nullptr;
    uint32_t next_hook = 1;
    CRITICAL_SECTION lock;
    std::vector<Hook> hooks;
    Event();
    ~Event();
  };

  Event* FindEventLocked(const wchar_t* name);
  Event* FindEventLocked(EventHandle handle);
  uint32_t Add(const wchar_t* event_name, Hook hook);
  static uint32_t CallHook(const Hook& hook, uintptr_t a, uintptr_t b, bool* may_stop);

  CRITICAL_SECTION lock_;
  IPC::OwnerThread owner_;
  EventHandle next_event_ = 1;
  std::list<std::unique_ptr<Event>> events_;  // never removed: Fire may use an event unlocked
};
