#pragma once

#include <string>

#include "Util/CoreLog.h"
#include "Util/StringFormat.h"

// One line of the IPC link's log (module "IPC"), usually built with utils::Format:
//   IPC_LOG(utils::Format(L"SendIpcMessage end, result:{0:X}", result));
#define IPC_LOG(text) LogPrintfW(__FILE__, core_log::kLogModuleIpc, L"%s", std::wstring(text).c_str())
