#pragma once

#include <windows.h>
#include <process.h>

#include <cstdint>

// The stack reserved for each thread the program starts itself: 1 MiB, Windows' usual default.
// Every executable also links with it as its default (cmake/LumoTargets.cmake), which covers the
// main thread and the threads started without a size (std::thread, the system's own).
//
// Measured after a 10,000-file sync (EngineSync_bench --memory-only): the deepest any worker
// thread reached was 16 KiB, the main thread 76 KiB. Windows commits a stack page only when its
// thread first reaches it, so the reservation costs address space, not memory. Wine commits each
// stack whole at the thread's start, never less than 1 MiB, and beside it 1 MiB of its own (two
// under 32-bit Wine): with the linker's 2 MiB default that was 3 MiB a thread, with 1 MiB it is
// 2 MiB. A smaller reservation would save nothing more there, while a stack overflow ends the
// program.
constexpr unsigned kThreadStackReserve = 1u << 20;

// _beginthreadex with that reservation (the flag makes the size a reservation, not a commit).
inline uintptr_t BeginThreadWithStackReserve(unsigned(__stdcall* body)(void*), void* argument,
                                             unsigned* id = nullptr) {
  return _beginthreadex(nullptr, kThreadStackReserve, body, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, id);
}

// CreateThread with that reservation.
inline HANDLE CreateThreadWithStackReserve(LPTHREAD_START_ROUTINE body, void* argument) {
  return CreateThread(nullptr, kThreadStackReserve, body, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}
