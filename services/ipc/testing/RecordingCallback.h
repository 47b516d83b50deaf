#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "services/ipc/KernelEvent.h"

// Test helper: what a message handler or a posted message's reply callback saw. `Record` is the
// callback (its context a Seen); as a handler it answers "pong:" and the body.
struct Seen {
  std::atomic<int> calls{0};
  std::atomic<DWORD> thread{0};
  std::atomic<uint32_t> result{0xDEAD};
  std::string body;
  utils::CEvent called;
};

inline int Record(void* context, const uint8_t* body, uint32_t length, std::string* reply, uint32_t result) {
  Seen* seen = static_cast<Seen*>(context);
  seen->body.assign(reinterpret_cast<const char*>(body), length);
  seen->thread = GetCurrentThreadId();
  seen->result = result;
  if (reply) *reply = "pong:" + seen->body;
  ++seen->calls;
  seen->called.Set();
  return 0;
}
