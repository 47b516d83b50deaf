// The download road of the file task: one server change of a file applied to the sync folder.
#include "VOReduRozo/CFileSyncTask.h"

#include "Util/CoreLog.h"

int CFileSyncTask::RemoteMessageHander() {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld RemoteMessageHander FileName=%s\n", static_cast<long>(id()),
             serverEntry_.name.c_str());
  return 0;
}
