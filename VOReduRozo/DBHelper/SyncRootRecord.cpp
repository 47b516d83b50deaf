#include "VOReduRozo/DBHelper/SyncRootRecord.h"

#include <cstring>

#include "VOReduRozo/DBHelper/TextFold.h"

BOOL EnsureSyncRootRecord(IConfig& config, IFileInfo& files, const std::wstring& account,
                          const uint8_t rootId[kRecordIdSize], const std::wstring& syncFolder) {
  ConfigRecord settings;
  if (!config.GetConfigRecord(account, settings)) return FALSE;

  std::wstring folder = syncFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();

  FileRecord root;
  if (files.GetFileRecord(rootId, root)) {
    if (!root.bDir || !dbhelper::EqualsFolded(root.strLocalPath, folder)) {
      root.bDir = 1;
      root.strLocalPath = folder;
      if (!files.SetFileRecordAsGiven(root, kFileIsDir | kFileLocalPath)) return FALSE;
    }
  } else {
    root = FileRecord();
    std::memcpy(root.ucID, rootId, kRecordIdSize);
    root.bDir = 1;
    root.strLocalPath = folder;
    const size_t slash = folder.find_last_of(L"\\/");
    root.strServerName = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    if (!files.AddFileRecordAsGiven(root)) return FALSE;
  }

  if (std::memcmp(settings.ucParentId, rootId, kRecordIdSize) == 0) return TRUE;
  std::memcpy(settings.ucParentId, rootId, kRecordIdSize);
  return config.SetConfigRecord(settings, kConfigParentID);
}
