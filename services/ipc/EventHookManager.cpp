/*
 * Keeps each named event in a list, with a per-event hook vector and default handler. Add numbers
 * each hook and builds its handle. Fire snapshots the hooks and the default handler under the
 * manager lock, then the event lock, and calls them through CallHook after both are released.
 * FireOnOwnerThread packs a Fire call into a stack struct and has IPC::RunOnOwnerThread run it.
 */
#include "services/ipc/EventHookManager.h"

#include "Util/StringFormat.h"
#include "Util/CriticalSectionLock.h"

const wchar_t CEventHookManager::kIpcConnectEvent[] = L"framework/ipcConnect";

// Each event owns a critical section that lives exactly as long as the event.
CEventHookManager::Event::Event() : name{}, number(0) { InitializeCriticalSection(&lock); }

CEventHookManager::Event::~Event() { DeleteCriticalSection(&lock); }

CEventHookManager::CEventHookManager() { InitializeCriticalSection(&lock_); }

// The events, and their locks, are destroyed before the manager's own lock is deleted.
CEventHookManager::~CEventHookManager() {
  events_.clear();
  DeleteCriticalSection(&lock_);
}

// Linear search by name; a null name matches nothing.
CEventHookManager::Event* CEventHookManager::FindEventLocked(const wchar_t* name) {
  if (!name) return nullptr;
  for (auto& event : events_) {
    if (wcscmp(event->name, name) == 0) return event.get();
  }
  return nullptr;
}

CEventHookManager::Event* CEventHookManager::FindEventLocked(EventHandle handle) {
  for (auto& event : events_) {
    if (event->number == handle) return event.get();
  }
  return nullptr;
}

CEventHookManager::EventHandle CEventHookManager::CreateIpcConnectEvent() {
  CCriticalSectionLock lock(&lock_);
  // Only one ipcConnect event can exist, so a second call answers 0.
  if (FindEventLocked(kIpcConnectEvent)) return 0;
  std::unique_ptr<Event> event(new Event);
  // Names are cut to kMaxNameLength characters plus the terminator.
  utils::CopyWideTruncated(event->name, kIpcConnectEvent, static_cast<int>(kMaxNameLength + 1));
  // Numbers start at 1 and only grow; since events are never removed, a number is never reused.
  event->number = next_event_++;
  const EventHandle handle = event->number;
  events_.push_back(std::move(event));
  return handle;
}

uint32_t CEventHookManager::Add(const wchar_t* event_name, Hook hook) {
  CCriticalSectionLock lock(&lock_);
  Event* event = FindEventLocked(event_name);
  if (!event) return 0;
  // The lock order is always manager first, then event; SetDefaultHandler and Fire keep the same
  // order.
  CCriticalSectionLock event_lock(&event->lock);
  hook.number = event->next_hook++;
  event->hooks.push_back(hook);
  // For example, event 1 with hook 2 gives 0x00010002; only the low 16 bits of the hook number are
  // kept.
  return (event->number << 16) | (hook.number & 0xFFFF);
}

uint32_t CEventHookManager::AddHook(const wchar_t* event_name, PlainFn callback) {
  Hook hook = {};
  hook.kind = kPlain;
  hook.target.plain = callback;
  // A null callback answers 0 without a lookup, the same answer as an unknown event.
  return callback ? Add(event_name, hook) : 0;
}

uint32_t CEventHookManager::AddHook(const wchar_t* event_name, WithExtraFn callback, uintptr_t extra) {
  Hook hook = {};
  hook.kind = kWithExtra;
  hook.target.with_extra = callback;
  hook.extra = extra;
  return callback ? Add(event_name, hook) : 0;
}

uint32_t CEventHookManager::AddHook(const wchar_t* event_name, WithContextFn callback, void* context) {
  Hook hook = {};
  hook.kind = kWithContext;
  hook.target.with_context = callback;
  hook.receiver.context = context;
  return callback ? Add(event_name, hook) : 0;
}

uint32_t CEventHookManager::AddHook(const wchar_t* event_name, WithContextAndExtraFn callback, void* context,
                                    uintptr_t extra) {
  Hook hook = {};
  hook.kind = kWithContextAndExtra;
  hook.target.with_context_and_extra = callback;
  hook.receiver.context = context;
  hook.extra = extra;
  return callback ? Add(event_name, hook) : 0;
}

uint32_t CEventHookManager::AddHook(const wchar_t* event_name, HWND window, UINT message) {
  Hook hook = {};
  hook.kind = kWindowMessage;
  hook.target.window = window;
  hook.receiver.message = message;
  // A null window is refused the same way.
  return window ? Add(event_name, hook) : 0;
}

bool CEventHookManager::SetDefaultHandler(EventHandle handle, PlainFn handler) {
  CCriticalSectionLock lock(&lock_);
  Event* event = FindEventLocked(handle);
  if (!event) return false;
  CCriticalSectionLock event_lock(&event->lock);
  event->default_handler = handler;
  return true;
}

uint32_t CEventHookManager::CallHook(const Hook& hook, uintptr_t a, uintptr_t b, bool* may_stop) {
  *may_stop = true;
  switch (hook.kind) {
    case kPlain:
      return hook.target.plain(a, b);
    case kWithExtra:
      return hook.target.with_extra(a, b, hook.extra);
    case kWithContext:
      return hook.target.with_context(hook.receiver.context, a, b);
    case kWithContextAndExtra:
      return hook.target.with_context_and_extra(hook.receiver.context, a, b, hook.extra);
    case kWindowMessage:
      *may_stop = false;
      // SendMessageW waits until the window has handled the message; its answer is dropped.
      SendMessageW(hook.target.window, hook.receiver.message, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
      return 0;
  }
  *may_stop = false;
  return 0;
}

uint32_t CEventHookManager::Fire(EventHandle handle, uintptr_t a, uintptr_t b) {
  std::vector<Hook> hooks;
  PlainFn default_handler;
  {
    CCriticalSectionLock lock(&lock_);
    Event* event = FindEventLocked(handle);
    if (!event) return kUnknownEvent;
    CCriticalSectionLock event_lock(&event->lock);
    // The copy lets hooks run unlocked; a hook added during the walk runs from the next firing on.
    hooks = event->hooks;
    default_handler = event->default_handler;
  }
  // The default handler is consulted only while the event has no hooks.
  if (hooks.empty()) return default_handler ? default_handler(a, b) : 0;
  for (const Hook& hook : hooks) {
    bool may_stop;
    const uint32_t result = CallHook(hook, a, b, &may_stop);
    // A zero answer passes the call on to the next hook.
    if (may_stop && result != 0) return result;
  }
  return 0;
}

void CEventHookManager::SetOwnerThread(DWORD thread_id, HWND window, HANDLE thread) {
  CCriticalSectionLock lock(&lock_);
  owner_.id = thread_id;
  owner_.window = window;
  owner_.thread = thread;
}

uint32_t CEventHookManager::FireOnOwnerThread(EventHandle event, uintptr_t a, uintptr_t b) {
  IPC::OwnerThread owner;
  {
    CCriticalSectionLock lock(&lock_);
    // The owner is copied under the lock so that a concurrent SetOwnerThread cannot hand over a
    // half-written value.
    owner = owner_;
  }
  struct FireCall {
    CEventHookManager* manager;
    EventHandle event;
    uintptr_t a, b;
    uint32_t result;
  } call = {this, event, a, b, kUnknownEvent};
  // The lambda captures nothing, so it converts to a plain function pointer; the call data travels
  // through the context pointer.
  auto fire = [](void* context) {
    FireCall* c = static_cast<FireCall*>(context);
    c->result = c->manager->Fire(c->event, c->a, c->b);
  };
  IPC::RunOnOwnerThread(owner, fire, &call);
  return call.result;
}
