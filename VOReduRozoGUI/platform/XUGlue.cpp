/*
 * Connects the program and the toolkit. A scope records a begin/end pair of performance trace
 * records around a callback call. Helpers find the main tab control and build elements from
 * layouts in the core's default context.
 */
#include "VOReduRozoGUI/platform/XUGlue.h"

#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/xu/Layout.h"

namespace {
// The value the trace's end record carries.
const int kTraceEndValue = 50;
const int kTraceKind = 2;
}  // namespace

std::wstring CXUTraceScope::TraceName(const char* method, const void* callback) {
  wchar_t address[32];
  // A method "Fire" and a callback at 0x1a2b give "*.COMSINK-Fire<Addr-0x1a2b>".
  swprintf(address, 32, L"Addr-0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(callback)));
  std::wstring name = L"*.COMSINK-";
  for (const char* c = method; *c; ++c) name.push_back(static_cast<wchar_t>(*c));
  return name + L"<" + address + L">";
}

CXUTraceScope::CXUTraceScope(const char* method, const char* source_file, int line, const char* function,
                             const void* callback)
    : source_file_(source_file), line_(line), function_(function), recording_(tessel::Perf::IsRecording()) {
  if (!recording_) return;  // building the name costs more than the call it would describe
  name_ = TraceName(method, callback);
  handle_ = tessel::Perf::RecordTransBegin(source_file_, line_, kTraceKind, function_, name_ + L".Begin");
}

CXUTraceScope::~CXUTraceScope() {
  if (recording_) {
    // The end record reuses the begin record's handle, file, line and function, with ".End"
    // appended to the name.
    tessel::Perf::RecordTransEnd(handle_, source_file_, line_, kTraceKind, function_, name_ + L".End", kTraceEndValue);
  }
}

BOOL FindTabCtrlMain(xu::Element* root, Ref<xu::TabCtrl>* out) { return FindChildAs(root, L"TabCtrl_Main", out); }

HRESULT CreateElementFromXtml(const std::wstring& layout_name, xu::Element* parent, Ref<xu::Element>* out) {
  Ref<tessel::CPlatformCore> core = tessel::CoreCenter::GetPlatformCore();
  // Without a core, the layout is built with an empty context.
  const std::wstring context = core ? core->GetDefaultLayoutContext() : std::wstring();
  return xu::RawCreateXUElementByXtml(layout_name, out, parent, context);
}
