/*
 * Runs a callback on the bound owner thread and blocks until it has run. It runs directly when no
 * owner is bound or the caller is the owner, and otherwise through an APC that sets an event once
 * the callback returns.
 */
#include "services/ipc/OwnerThread.h"

namespace IPC {
namespace {

struct QueuedCall {
  void (*call)(void* context);
  void* context;
  HANDLE done;
};

void CALLBACK RunQueuedCall(ULONG_PTR parameter) {
  QueuedCall* queued = reinterpret_cast<QueuedCall*>(parameter);
  queued->call(queued->context);
  SetEvent(queued->done);
}

}  // namespace

bool RunOnOwnerThread(const OwnerThread& owner, void (*call)(void* context), void* context) {
  if (!owner.id || !owner.thread || GetCurrentThreadId() == owner.id) {
    call(context);
    return true;
  }
  QueuedCall queued = {call, context, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  if (!queued.done) return false;
  if (!QueueUserAPC(&RunQueuedCall, owner.thread, reinterpret_cast<ULONG_PTR>(&queued))) {
    CloseHandle(queued.done);
    return false;
  }
  PostMessageW(owner.window, WM_NULL, 0, 0);  // a thread asleep in its message loop wakes up for it
  // The queued block lives on this stack, so this wait must not end before the APC has set the
  // event.
  WaitForSingleObject(queued.done, INFINITE);
  CloseHandle(queued.done);
  return true;
}

}  // namespace IPC
