#include "framework/FrameworkRecord.h"

#include <atomic>

namespace {
std::atomic<FrameworkMessageBoxFn> g_message_box{nullptr};
}  // namespace

FrameworkRecord& GetFrameworkRecord() {
  static FrameworkRecord record = {};
  return record;
}

DWORD GetFrameworkSharedValue() { return 0; }

void SetFrameworkMessageBox(FrameworkMessageBoxFn show) { g_message_box.store(show); }

void ShowFrameworkMessageBox(DWORD owner, const wchar_t* text, const wchar_t* caption) {
  FrameworkMessageBoxFn show = g_message_box.load();
  if (show) show(owner, text ? text : L"", caption);
}
