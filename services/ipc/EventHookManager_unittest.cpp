/*
 * Tests CEventHookManager on a fresh instance per test: handle numbering, the order and end of the
 * walk, the default handler, window hooks, and a hook that adds hooks. Every callback appends to
 * g_calls, which SetUp clears, so each test compares the exact sequence of calls.
 */
#include "services/ipc/EventHookManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plain function pointers cannot capture, so the callbacks record into this global.
std::vector<std::string> g_calls;

uint32_t First(uintptr_t a, uintptr_t b) {
  g_calls.push_back("first " + std::to_string(a) + "," + std::to_string(b));
  return 0;
}
uint32_t Stopper(uintptr_t, uintptr_t) {
  g_calls.push_back("stopper");
  // Its non-zero answer ends the walk.
  return 1;
}
uint32_t Never(uintptr_t, uintptr_t) {
  g_calls.push_back("never");
  return 0;
}
uint32_t WithExtra(uintptr_t a, uintptr_t, uintptr_t extra) {
  // Records a plus extra: with a of 2 and extra of 40, "extra 42".
  g_calls.push_back("extra " + std::to_string(a + extra));
  return 0;
}
uint32_t WithContext(void* context, uintptr_t, uintptr_t) {
  g_calls.push_back("context " + *static_cast<std::string*>(context));
  return 0;
}
uint32_t Default(uintptr_t, uintptr_t) {
  g_calls.push_back("default");
  return 5;
}

class EventHookManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // A local manager rather than the singleton, so each test starts with no events and event
  // numbers from 1.
  CEventHookManager hooks;
};

TEST_F(EventHookManagerTest, HooksNeedTheirEventAndGetNumberedHandles) {
  EXPECT_EQ(0u, hooks.AddHook(CEventHookManager::kIpcConnectEvent, &First));
  const CEventHookManager::EventHandle event = hooks.CreateIpcConnectEvent();
  ASSERT_NE(0u, event);
  EXPECT_EQ(0u, hooks.CreateIpcConnectEvent());  // only once
  // The first hook of an event is number 1, so its handle is the event number shifted left by 16,
  // plus 1.
  EXPECT_EQ((event << 16) | 1, hooks.AddHook(CEventHookManager::kIpcConnectEvent, &First));
  EXPECT_EQ((event << 16) | 2, hooks.AddHook(CEventHookManager::kIpcConnectEvent, &Never));
  // No event has that name, so nothing is added.
  EXPECT_EQ(0u, hooks.AddHook(L"framework/other", &First));
}

TEST_F(EventHookManagerTest, FiringWalksTheHooksInOrderUntilOneAnswers) {
  const CEventHookManager::EventHandle event = hooks.CreateIpcConnectEvent();
  std::string name = "c";
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &First);
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &WithExtra, 40);
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &WithContext, &name);
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &Stopper);
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &Never);
  // Stopper answers 1, so Never is not called and Fire returns 1.
  EXPECT_EQ(1u, hooks.Fire(event, 2, 3));
  EXPECT_EQ((std::vector<std::string>{"first 2,3", "extra 42", "context c", "stopper"}), g_calls);
  // No event was created with that number.
  EXPECT_EQ(CEventHookManager::kUnknownEvent, hooks.Fire(event + 1, 0, 0));
}

TEST_F(EventHookManagerTest, TheDefaultHandlerAnswersOnlyWhileNoHookIsAttached) {
  const CEventHookManager::EventHandle event = hooks.CreateIpcConnectEvent();
  // With neither hooks nor a default handler, Fire answers 0.
  EXPECT_EQ(0u, hooks.Fire(event, 0, 0));
  ASSERT_TRUE(hooks.SetDefaultHandler(event, &Default));
  EXPECT_EQ(5u, hooks.Fire(event, 0, 0));
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &First);
  // Once a hook is attached, the default handler is skipped; First answers 0, so Fire does too.
  EXPECT_EQ(0u, hooks.Fire(event, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"default", "first 0,0"}), g_calls);
}

TEST_F(EventHookManagerTest, AWindowHookGetsTheMessageAndNeverEndsTheWalk) {
  const CEventHookManager::EventHandle event = hooks.CreateIpcConnectEvent();
  // A message-only window on this thread, so SendMessageW calls its procedure directly.
  HWND window = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  struct Seen {
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_APP + 7) g_calls.push_back("window " + std::to_string(wp) + "," + std::to_string(lp));
      // The procedure answers 1, yet a window hook's answer is dropped, so First still runs.
      return m == WM_APP + 7 ? 1 : DefWindowProcW(w, m, wp, lp);
    }
  };
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Seen::Proc));
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, window, WM_APP + 7);
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &First);
  EXPECT_EQ(0u, hooks.Fire(event, 8, 9));
  EXPECT_EQ((std::vector<std::string>{"window 8,9", "first 8,9"}), g_calls);
  DestroyWindow(window);
}

// A hook may add hooks while the event fires: hooks run with no lock held.
CEventHookManager* g_hooks = nullptr;
// Adds a Never hook each time it runs, while its own event is firing.
uint32_t AddsAHook(uintptr_t, uintptr_t) {
  g_calls.push_back("adder");
  g_hooks->AddHook(CEventHookManager::kIpcConnectEvent, &Never);
  return 0;
}

TEST_F(EventHookManagerTest, AHookCanAddHooksWhileItsEventFires) {
  g_hooks = &hooks;
  const CEventHookManager::EventHandle event = hooks.CreateIpcConnectEvent();
  hooks.AddHook(CEventHookManager::kIpcConnectEvent, &AddsAHook);
  EXPECT_EQ(0u, hooks.Fire(event, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"adder"}), g_calls);  // the new hook runs from the next firing on
  EXPECT_EQ(0u, hooks.Fire(event, 0, 0));
  // The second firing runs the adder, which adds one more Never, then the Never added during the
  // first firing.
  EXPECT_EQ((std::vector<std::string>{"adder", "adder", "never"}), g_calls);
  g_hooks = nullptr;
}

}  // namespace
