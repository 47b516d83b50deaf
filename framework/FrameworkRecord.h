#pragma once

#include <windows.h>

class CPluginRegistry;

// The process-wide framework record, created zeroed on first use and kept until exit. GUI thread.
// The program itself fills neither word: the owner stays 0 and there is no plug-in registry
// unless a host sets one, so lookups find nothing and clearing clears nothing.
struct FrameworkRecord {
  DWORD flags;
  CPluginRegistry* registry;  // not owned
  DWORD owner;                // owner value of the services' message boxes
};
FrameworkRecord& GetFrameworkRecord();

// The shared value word answered by kind-2 service queries; nothing changes it.
DWORD GetFrameworkSharedValue();

// Shows the UI library's system message box. The GUI installs its own at start-up; until then
// (and in tests) the installed function is whatever was set, and nothing is shown without one.
typedef void (*FrameworkMessageBoxFn)(DWORD owner, const wchar_t* text, const wchar_t* caption);
void SetFrameworkMessageBox(FrameworkMessageBoxFn show);
void ShowFrameworkMessageBox(DWORD owner, const wchar_t* text, const wchar_t* caption);
