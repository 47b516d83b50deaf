#include "Util/WinMsgUtil.h"

#include <cwchar>
#include <string>

#include "Util/CoreLog.h"
#include "Util/SystemLibrary.h"

namespace {

constexpr UINT kMsgFltAllow = 1;   // MSGFLT_ALLOW
constexpr UINT kMsgFltAdd = 1;     // MSGFLT_ADD
constexpr UINT kMsgFltRemove = 2;  // MSGFLT_REMOVE

using ChangeFilterFn = decltype(MessageFilterFunctions::change);
using ChangeFilterExFn = decltype(MessageFilterFunctions::change_ex);

bool g_use_stand_ins = false;
MessageFilterFunctions g_stand_ins = {};

void LogReporter(const wchar_t* line) { LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s", line); }

MessageFilterFailureReporter g_reporter = &LogReporter;

void ReportFailure(const wchar_t* suffix, DWORD error) {
  wchar_t line[128];
  _snwprintf(line, 127, L"ChangeWindowMessageFilter%s failed with %lu", suffix, static_cast<unsigned long>(error));
  line[127] = L'\0';
  g_reporter(line);
}

}  // namespace

int AllowWindowMessage(HWND window, UINT message) {
  CSystemLibrary user32(L"user32.dll");
  if (window != nullptr) {
    const auto change_ex =
        g_use_stand_ins ? g_stand_ins.change_ex : user32.Bind<ChangeFilterExFn>("ChangeWindowMessageFilterEx");
    CHANGEFILTERSTRUCT status = {sizeof(CHANGEFILTERSTRUCT), 0};
    if (change_ex != nullptr && change_ex(window, message, kMsgFltAllow, &status)) return int(status.ExtStatus);
    ReportFailure(L"Ex", change_ex != nullptr ? GetLastError() : DWORD(ERROR_PROC_NOT_FOUND));
    return -1;
  }
  const auto change = g_use_stand_ins ? g_stand_ins.change : user32.Bind<ChangeFilterFn>("ChangeWindowMessageFilter");
  if (change != nullptr && change(message, kMsgFltAdd)) return 0;
  ReportFailure(L"", change != nullptr ? GetLastError() : DWORD(ERROR_PROC_NOT_FOUND));
  return -1;
}

BOOL ChangeSkinMessageFilter(int add) {
  CSystemLibrary user32(L"user32.dll");
  const auto change = user32.Bind<ChangeFilterFn>("ChangeWindowMessageFilter");
  if (change == nullptr) return FALSE;
  const UINT skin_message = RegisterWindowMessageW(L"HALVIXDSkinCreated");
  if (skin_message == 0) return FALSE;
  return change(skin_message, add > 0 ? kMsgFltAdd : kMsgFltRemove);
}

void SetMessageFilterFailureReporter(MessageFilterFailureReporter reporter) {
  g_reporter = reporter != nullptr ? reporter : &LogReporter;
}

void SetMessageFilterFunctionsForTesting(const MessageFilterFunctions* functions) {
  g_use_stand_ins = functions != nullptr;
  g_stand_ins = functions != nullptr ? *functions : MessageFilterFunctions{};
}
