/*
 * Runs timers keyed by (callback, id) through one hidden message-only window, and keeps a list of
 * idle callbacks. Each key gets a fresh system timer id from next_id, and two maps map each way so
 * WM_TIMER can find the key and Erase can find the system id. TimerWindow creates the window
 * lazily and recreates it if it was destroyed. RunIdleCallbacks walks a copy of the list so
 * callbacks may change it.
 */
#include "VOReduRozoGUI/tessel/Timer.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "Util/ThisModule.h"

namespace tessel {

namespace WNTimer {

namespace {

const wchar_t kTimerWindowClass[] = L"LumoTesselTimerWindow";

struct TimerTable {
  HWND window = nullptr;
  // Only ever increases, so a system id is never reused for another key.
  UINT_PTR next_id = 1;
  std::map<UINT_PTR, std::pair<ITimerCallback*, UINT>> by_system_id;
  // Kept in step with by_system_id: every change writes or erases both.
  std::map<std::pair<ITimerCallback*, UINT>, UINT_PTR> by_key;
};

TimerTable& Table() {
  static auto* table = new TimerTable();
  return *table;
}

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    const auto it = Table().by_system_id.find(wparam);
    // A WM_TIMER still queued for a killed timer finds no entry and is dropped. Nothing is read
    // from the entry after OnTimer, so a callback may erase itself.
    if (it != Table().by_system_id.end()) it->second.first->OnTimer(it->second.second);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND TimerWindow() {
  TimerTable& table = Table();
  // Reuses the window only while it still exists, otherwise creates a new one.
  if (table.window && IsWindow(table.window)) return table.window;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = TimerWindowProc;
  window_class.hInstance = ThisModule();
  window_class.lpszClassName = kTimerWindowClass;
  // Registering again fails with ERROR_CLASS_ALREADY_EXISTS, which is accepted.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // HWND_MESSAGE makes a message-only window, never shown.
  table.window = CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  return table.window;
}

}  // namespace

bool SetTimerCallback(ITimerCallback* callback, UINT id, UINT period_ms) {
  HWND window = TimerWindow();
  if (!callback || !window) return false;
  TimerTable& table = Table();
  const auto key = std::make_pair(callback, id);
  auto it = table.by_key.find(key);
  // An existing key keeps its system id, so SetTimer replaces that timer's period instead of
  // adding a timer.
  const UINT_PTR system_id = it != table.by_key.end() ? it->second : table.next_id++;
  // Periods below USER_TIMER_MINIMUM, 0 included, are raised to it.
  if (!SetTimer(window, system_id, std::max<UINT>(period_ms, USER_TIMER_MINIMUM), nullptr)) {
    if (it == table.by_key.end()) return false;
    // A running timer that could not be reset is erased, so a false return never leaves a stale
    // entry.
    EraseTimerCallback(callback, id);
    return false;
  }
  table.by_key[key] = system_id;
  table.by_system_id[system_id] = key;
  return true;
}

bool EraseTimerCallback(ITimerCallback* callback, UINT id) {
  TimerTable& table = Table();
  const auto it = table.by_key.find(std::make_pair(callback, id));
  if (it == table.by_key.end()) return false;
  KillTimer(table.window, it->second);
  table.by_system_id.erase(it->second);
  table.by_key.erase(it);
  return true;
}

void EraseAllTimerCallbacks(ITimerCallback* callback) {
  std::vector<UINT> ids;
  // Ids are collected first because EraseTimerCallback erases from by_key, which would break this
  // walk.
  for (const auto& entry : Table().by_key) {
    if (entry.first.first == callback) ids.push_back(entry.first.second);
  }
  for (UINT id : ids) EraseTimerCallback(callback, id);
}

size_t ActiveTimerCount() { return Table().by_key.size(); }

}  // namespace WNTimer

namespace Window {

namespace {
std::vector<IIdleCallback*>& IdleCallbacks() {
  static auto* callbacks = new std::vector<IIdleCallback*>();
  return *callbacks;
}
}  // namespace

int AddIdleCallback(IIdleCallback* callback) {
  if (!callback) return 1;
  auto& callbacks = IdleCallbacks();
  if (std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end()) return 2;
  callbacks.push_back(callback);
  return 0;
}

int DelIdleCallback(IIdleCallback* callback) {
  auto& callbacks = IdleCallbacks();
  const auto it = std::find(callbacks.begin(), callbacks.end(), callback);
  if (it == callbacks.end()) return 1;
  callbacks.erase(it);
  return 0;
}

void RunIdleCallbacks(int reason) {
  // A callback may add or remove callbacks: walk a copy, skipping the ones removed meanwhile.
  const std::vector<IIdleCallback*> snapshot = IdleCallbacks();
  for (IIdleCallback* callback : snapshot) {
    const auto& now = IdleCallbacks();
    // Checks the live list, so a callback removed by an earlier one in the same pass is skipped.
    if (std::find(now.begin(), now.end(), callback) != now.end()) callback->OnIdle(reason);
  }
}

}  // namespace Window

}  // namespace tessel
