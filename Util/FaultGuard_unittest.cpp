#include "Util/FaultGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

volatile uintptr_t g_guard_bad_address = 16;
int g_guard_steps = 0;

void WriteToABadAddress(void*) {
  ++g_guard_steps;
  *reinterpret_cast<volatile int*>(g_guard_bad_address) = 1;
  ++g_guard_steps;
}

TEST(FaultGuardTest, AFaultEndsTheCallAndTheThreadGoesOn) {
  struct Case {
    const char* name;
    void (*call)(void*);
    bool completes;
  } cases[] = {
      {"a sound call", [](void*) { ++g_guard_steps; }, true},
      {"a write to a bad address", &WriteToABadAddress, false},
      {"an illegal instruction", [](void*) { __builtin_trap(); }, false},
  };
  for (const Case& c : cases) {
    g_guard_steps = 0;
    GuardedFault fault;
    EXPECT_EQ(c.completes, RunFaultGuarded(c.call, nullptr, &fault)) << c.name;
    EXPECT_EQ(c.completes, fault.code == 0) << c.name;
    if (!c.completes) {
      EXPECT_TRUE(IsGuardedFaultCode(fault.code)) << c.name << std::hex << fault.code;
      EXPECT_NE(nullptr, fault.address) << c.name;
    }
    EXPECT_GE(1, g_guard_steps) << c.name;  // nothing after the fault ran
  }
}

// An inner guard takes its own call's fault; the outer call goes on to its end.
TEST(FaultGuardTest, GuardsNest) {
  bool inner_completed = true;
  auto outer = [](void* context) {
    *static_cast<bool*>(context) = RunFaultGuarded(&WriteToABadAddress, nullptr, nullptr);
    ++g_guard_steps;
  };
  g_guard_steps = 0;
  EXPECT_TRUE(RunFaultGuarded(outer, &inner_completed, nullptr));
  EXPECT_FALSE(inner_completed);
  EXPECT_EQ(2, g_guard_steps);
}

// A C++ exception is not a fault: it leaves the call as ever, and leaves no guard behind.
TEST(FaultGuardTest, ACppExceptionPassesThrough) {
  bool caught = false;
  try {
    RunFaultGuarded([](void*) { throw std::runtime_error("not a fault"); }, nullptr, nullptr);
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  GuardedFault fault;
  EXPECT_FALSE(RunFaultGuarded(&WriteToABadAddress, nullptr, &fault));
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), fault.code);
}

}  // namespace
