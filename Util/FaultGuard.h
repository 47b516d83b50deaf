#pragma once

#include <windows.h>

// A guard against processor faults (an access violation, an illegal instruction, a division by
// zero, ...) in code the program calls but does not trust to be sound, such as another window
// procedure: where a Windows compiler would wrap the call in __try/__except, this runs it under
// a vectored exception handler that is registered only for the call and acts only on the
// calling thread. A fault abandons the call's frames (their destructors do not run) and the
// guard returns false; exceptions of other kinds (C++ exceptions, debugger events, a stack
// overflow) pass through untouched. Guards nest.
//
// Any thread; each thread's guards are its own.
struct GuardedFault {
  DWORD code = 0;           // the exception code, 0 when the call ran to its end
  void* address = nullptr;  // where the fault happened
};

// Runs call(context); false when a fault ended it (then *fault says which and where).
bool RunFaultGuarded(void (*call)(void* context), void* context, GuardedFault* fault);

// The exception codes the guard takes: the processor's faults, not a stack overflow.
bool IsGuardedFaultCode(DWORD code);
