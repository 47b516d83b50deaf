/*
 * Counts the records beneath the sync root, leaving out the root's own row and the cache tree, and
 * groups their names by parent folder. It then lists the root and each parent through the given
 * lister, counts the names not found, and judges the share that is gone.
 */
#include "VOReduRozo/syncfolder/SyncFolderLoss.h"

#include <list>
#include <map>
#include <set>
#include <vector>

#include "Util/FilePath.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"

SyncFolderLook LookAtSyncFolder(IFileInfo& files, const std::wstring& root, const std::wstring& cache,
                                const FolderLister& lister) {
  SyncFolderLook look;
  const std::wstring top = FilePath(root).StripTrailingSeparators().value();
  const FilePath cacheFolder = FilePath(cache).StripTrailingSeparators();
  std::list<FileRecord> records;
  // If the records cannot be read, the result is intact with nothing recorded.
  if (!files.GetFileRecordsByDirPath(top, records)) return look;

  // The recorded entries by the folder that holds them.
  std::map<std::wstring, std::vector<std::wstring>, IgnoreCaseLess> byFolder;
  for (const FileRecord& record : records) {
    const FilePath path = FilePath(record.strLocalPath).StripTrailingSeparators();
    if (EqualsIgnoreCase(path.value(), top) == 0) continue;
    // The cache folder and everything under it are left out, but only when a cache path is given.
    if (!cache.empty() && (EqualsIgnoreCase(path.value(), cacheFolder.value()) == 0 || cacheFolder.IsParent(path))) {
      continue;
    }
    byFolder[path.DirName().value()].push_back(path.BaseName().value());
    ++look.recorded;
  }
  // A root with no records is never judged lost, even when it is gone.
  if (look.recorded == 0) return look;

  std::vector<FolderEntry> entries;
  // An unlistable root counts every recorded entry as gone.
  if (!lister(top, &entries)) {
    look.state = SyncFolderState::kMissing;
    look.gone = look.recorded;
    return look;
  }
  for (const auto& folder : byFolder) {
    std::set<std::wstring, IgnoreCaseLess> present;
    // A parent that fails to list leaves `present` empty, so all of its names count as gone.
    if (lister(folder.first, &entries)) {
      for (const FolderEntry& entry : entries) present.insert(entry.name);
    }
    for (const std::wstring& name : folder.second) {
      if (!present.count(name)) ++look.gone;
    }
  }
  // Example with 41 recorded: 31 gone passes (31 >= 20 and 3100 > 2050). 20 gone stays intact,
  // because 2000 is not more than 2050.
  if (look.gone == look.recorded ||
      (look.gone >= kLostFolderMinGone && look.gone * 100 > look.recorded * kLostFolderPercent)) {
    look.state = SyncFolderState::kEmptied;
  }
  return look;
}

const wchar_t* SyncFolderStateText(SyncFolderState state) {
  switch (state) {
    case SyncFolderState::kIntact: return L"intact";
    case SyncFolderState::kMissing: return L"missing";
    case SyncFolderState::kEmptied: return L"emptied";
  }
  // Reached only for a value outside the three named states.
  return L"?";
}
