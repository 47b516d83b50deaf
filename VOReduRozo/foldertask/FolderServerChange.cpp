// The folder task's server road: make the directory exist where the server has it, list it on
// the server, and turn every difference between the listing, the records and the disk into a
// local step or a child task.
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/filetask/CFileSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/foldertask/DirectoryRecords.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/engine/ServerNamePath.h"
#include "VOReduRozo/filetask/StillAsSynced.h"
#include "VOReduRozo/tasks/TaskLookups.h"
#include "network/codec/ProtocolCodes.h"

namespace {

using DiskNetWork::CFileResultSet;

void Log(const wchar_t* format, long task, const std::wstring& text) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, format, task, text.c_str());
}

// A synced folder missing from its recorded place was moved, renamed or deleted here, and that
// change has not reached the records yet (unless the server names it where it now is:
// AdoptFolderRenamedHere). Nothing the server says of the folder is applied then: making it again
// would bring back what the user moved away (and what the server put in it would land there
// instead of at the folder's new place), and moving it to the server's name would first move
// aside whatever lies there, which may be the user's own renamed folder. A later run finds the
// place through the records once that change is done.
bool AtRecordedPlace(long task, const FileRecord& row) {
  if (DirectoryExists(FilePath(row.strLocalPath))) return true;
  Log(L"TaskID %ld the folder is not at its recorded place: %s", task, row.strLocalPath);
  return false;
}

// A server entry whose name lands where its twin's record already is (IsTwinRecord) goes to a
// free conflict name instead. False when no name is free.
bool PlaceBesideTwin(IFileInfo& files, uint32_t id, const std::wstring& name, std::wstring* target) {
  FileRecord holder;
  if (!files.GetFileRecordByPath(*target, holder) || !IsTwinRecord(holder, id, name)) return true;
  std::wstring free_path;
  if (!FreeTwinPath(files, *target, &free_path)) return false;
  *target = free_path;
  return true;
}

}  // namespace

int CFolderSyncTask::RemoteMessageHander() {
  const long task = id();
  Log(L"TaskID %ld CFolderSyncTask::RemoteMessageHander! FileName:%s\n", task, entry_.name);
  DiskNetWork::CGetListResp listing;
  bool listed = false;
  IFileInfo& files = *GetMainDatabase()->GetFileInfo();
  FileRecord row;
  const bool known = files.GetFileRecord(entryId_, row) != FALSE;
  if (!IsAccountRoot() && (!known || EntryMovesTheFolder(files))) {
    // Listed first. A folder new here is made only once the server has listed it: a listing that
    // fails then leaves nothing made (the watch would report a folder made here and left behind
    // as the user's, and it would go up as new). And for a move, the reply says whether the
    // folder changed after the entry was listed.
    if (!QueryChangeList(&listing)) return ListingFailed();
    if (known && listing.dir_version > entry_.version) {
      Log(L"TaskID %ld the folder changed on the server after this entry: its name and place wait for the next "
          L"change list. %s",
          task, entry_.name);
      return kEntryOutdated;
    }
    listed = true;
  }
  if (!HanderDirectorySelf()) {
    Log(L"TaskID %ld CFolderSyncTask::HanderDirectorySelf Failed! %s\n", task, entry_.name);
    return 0;
  }
  if (!listed && !QueryChangeList(&listing)) return ListingFailed();
  if (!QueueFileSyncTask(listing)) {
    Log(L"TaskID %ld CFolderSyncTask::QueueFileSyncTask Failed! %s\n", task, entry_.name);
    return 0;
  }
  return 1;
}

int CFolderSyncTask::ListingFailed() {
  if (errorType_ == 0 && errorCode_ == DiskNetWork::ERR_NOT_EXIST_DIR_ID) {
    // The answer alone does not say the folder is gone: a fault, or a change made on the server
    // since the entry was listed, answers the same. The parent's next listing says which (a
    // folder it no longer names goes as a server delete); until then the folder here and its
    // records stay as they are, and the task fails so that the listing comes.
    Log(L"TaskID %ld the server answered 'no such directory' for %s; left as it is until its parent is listed "
        L"again",
        id(), entry_.name);
    return 0;
  }
  Log(L"TaskID %ld CFolderSyncTask::QueryChangeList Failed! %s\n", id(), entry_.name);
  return 0;
}

bool CFolderSyncTask::EntryMovesTheFolder(IFileInfo& files) {
  FileRecord row;
  if (!files.GetFileRecord(entryId_, row)) return false;
  return ServerId(row.ucParentID) != entry_.parent_id || row.strServerName != entry_.name;
}

int CFolderSyncTask::HanderDirectorySelf() {
  const long task = id();
  if (IsAccountRoot()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld The Dir is the root dir!", task);
    return 1;
  }
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  FileRecord row, parent;
  if (files->GetFileRecord(entryId_, row) && files->GetFileRecord(entryParentId_, parent)) {
    const bool moved = ServerId(row.ucParentID) != entry_.parent_id;
    const bool renamed = row.strServerName != entry_.name;
    if (moved || renamed) {
      std::wstring target, why;
      if (!JoinServerName(root, parent.strLocalPath, entry_.name, &target, &why)) {
        Log(L"TaskID %ld server name refused: %s", task, why + L": " + entry_.name);
        return 0;
      }
      if (!PlaceBesideTwin(*files, entry_.id, entry_.name, &target)) return 0;
      return MoveDirectoryInPlace(*files, row, parent, target);
    }
  }
  return CreateDirectoryHere(*files);
}

int CFolderSyncTask::MoveDirectoryInPlace(IFileInfo& files, FileRecord& row, const FileRecord& new_parent,
                                          const std::wstring& target) {
  const long task = id();
  const std::wstring old_path = row.strLocalPath;
  ReportStarted(target);
  if (!AdoptFolderRenamedHere(files, row, new_parent, entry_.name, target)) {
    if (!AtRecordedPlace(task, row) || !MakeRoomAt(files, target, RoomPolicy::kKeepRecordedEntries, 0, old_path)) {
      return 0;
    }
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld MoveFile: %s --> %s", task, old_path.c_str(),
               target.c_str());
    if (!MoveFileW(old_path.c_str(), target.c_str())) {
      // The records keep naming the place the folder really is.
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld MoveFile Failed! Sor:%s->Des:%s\n", task,
                 old_path.c_str(), target.c_str());
      return 0;
    }
    if (!MoveFolderRecords(files, row, new_parent, entry_.name, target)) return 0;
    // A change made here inside the folder and not yet sent (while paused, or queued under the old
    // path) follows it: it goes up at the folder's new place.
    SendChangesMadeAroundTheMove(target);
  }
  OnProgressAsync(SyncProgressData(kProgressFinished, kResultSuccess, kValueNone, kind_, old_path, kDiskEventMoved,
                                   target, 0));
  reportPath_ = target;
  return 1;
}

int CFolderSyncTask::CreateDirectoryHere(IFileInfo& files) {
  const long task = id();
  FileRecord row, parent;
  const bool known = files.GetFileRecord(entryId_, row) != FALSE;
  const bool parent_known = files.GetFileRecord(entryParentId_, parent) != FALSE;
  std::wstring path;
  if (known) {
    path = row.strLocalPath;
  } else {
    if (!parent_known) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Get Parent FileRecord failed! \n", task);
      return 0;
    }
    std::wstring why;
    if (!JoinServerName(CurrentLogin::GetInstance()->GetLocalPath(), parent.strLocalPath, entry_.name, &path, &why)) {
      Log(L"TaskID %ld server name refused: %s", task, why + L": " + entry_.name);
      return 0;
    }
    FileRecord holder;
    if (!PlaceBesideTwin(files, entry_.id, entry_.name, &path)) return 0;
    if (files.GetFileRecordByPath(path, holder)) {
      Log(L"TaskID %ld the place is held by another synced entry: %s", task, path);
      return 0;
    }
  }
  reportPath_ = path;
  ReportStarted(path);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"CreateDirectory: %s", path.c_str());
  if (known) {
    if (!AtRecordedPlace(task, row)) return 0;
  } else if (!DirectoryExists(FilePath(path))) {
    // Only the folder itself is made. A parent that is not here was moved, renamed or deleted
    // here, and that change has not reached the server yet: making it again would bring back what
    // the user moved away. A later run finds the place through the parent's record once that
    // change is done.
    if (!DirectoryExists(FilePath(path).DirName())) {
      Log(L"TaskID %ld the folder's parent is not here: %s", task, path);
      return 0;
    }
    // A file in the way is kept under a conflict name, never replaced.
    // One level only: a parent (the sync folder too) that went since the look above stays gone.
    if (!MakeRoomAt(files, path, RoomPolicy::kKeepRecordedEntries, 0, std::wstring()) ||
        !(CreateDirectoryW(path.c_str(), nullptr) ||
          (GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(FilePath(path))))) {
      Log(L"TaskID %ld CreateDirectory failed: %s", task, path);
      return 0;
    }
  }
  uint32_t columns = kFileLocalPath | kFileIsDir | kFileServerName | kFileParentID;
  if (ReadTimes(path, &row.ullLocalCTime, &row.ullLocalMTime, task)) columns |= kFileLocalCTime | kFileLocalMTime;
  row.bDir = 1;
  row.strLocalPath = path;
  row.strServerName = entry_.name;
  std::memcpy(row.ucParentID, entryParentId_, kRecordIdSize);
  if (parent_known) {
    row.strParentPath = ServerPathOf(parent);
    columns |= kFileParentPath;
  }
  if (known) return files.SetFileRecordAsGiven(row, columns) ? 1 : 0;
  std::memcpy(row.ucID, entryId_, kRecordIdSize);
  // Version 0 until every child is done (UpdateDirectoryRecord): a run that fails half way is
  // not taken for an up-to-date folder by the next one.
  row.ullVersion = 0;
  return files.AddFileRecordAsGiven(row) ? 1 : 0;
}

int CFolderSyncTask::QueryChangeList(DiskNetWork::CGetListResp* listing) {
  if (!entry_.is_dir) return 0;
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  FileRecord row;
  DiskNetWork::CGetListReq request;
  request.dir_id = entry_.id;
  request.list_type = 0;
  request.dir_name = entry_.name;
  request.dir_version = GetMainDatabase()->GetFileInfo()->GetFileRecord(entryId_, row) ? row.ullVersion : 0;
  const uint8_t net = remote->GetDirList(&request, listing);
  StoreExchange(net, listing->status);
  // A reply that did not read completely is a failure, never an empty folder: every entry it
  // left out would look deleted on the server.
  if (net != 0 || listing->status != 0) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"RemoteGetDirecotryFiles Failed : errortype=%d - errorcode=%d", net,
               listing->status);
    return 0;
  }
  return 1;
}

int CFolderSyncTask::ServerDeletedDirectory(IFileInfo& files, const FileRecord& row) {
  const long task = id();
  const std::wstring path = row.strLocalPath;
  Log(L"TaskID %ld Directory is deleted in Server. %s!\n", task, path);
  if (PathExists(FilePath(path))) {
    // Entry by entry, never the tree at once: a look over the whole folder followed by one delete
    // of it would take a file made in between. Each recorded file still as synced goes to the
    // Recycle Bin (the server's word alone) and its record with it; then each recorded folder
    // that is empty by then, deepest first (a folder that is not empty is never removed). What
    // was never synced, changed since, or appeared meanwhile stays where it is.
    std::list<FileRecord> rows;
    files.GetFileRecordsByDirPath(path, rows);
    std::vector<std::wstring> folders;
    for (const FileRecord& r : rows) {
      if (r.bDir) {
        folders.push_back(r.strLocalPath);
        continue;
      }
      if (PathExists(FilePath(r.strLocalPath))) {
        if (ChangedSinceRecord(r, r.strLocalPath)) continue;
        if (!PutAwayServerDeleted(r.strLocalPath)) {
          // The rest waits for the next run: the records left still say what was synced.
          Log(L"TaskID %ld cannot delete %s", task, r.strLocalPath);
          return 0;
        }
      }
      if (!files.DelFileRecord(r.ucID)) return 0;
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const std::wstring& folder : folders) RemoveDirectoryW(folder.c_str());
  }
  if (!DeleteRecordsOfTree(files, row)) return 0;
  if (DirectoryExists(FilePath(path))) {
    // What stays is this client's own now: the server's folder is gone, so the folder goes up
    // anew with it (its records went above, so everything beneath it reads as added).
    Log(L"TaskID %ld kept what was not synced in %s: sent up as new", task, path);
    SendUpAsNew(path);
  }
  OnProgressAsync(SyncProgressData(kProgressFinished, kResultSuccess, kValueNone, kind_, path, kDiskEventRemoved,
                                   std::wstring(), 0));
  return 1;
}

int CFolderSyncTask::ServerMovedFileHere(IFileInfo& files, const FileRecord& self, FileRecord row,
                                         const CFileResultSet& entry, std::vector<CSyncTask*>* new_files) {
  const long task = id();
  std::wstring target, why;
  if (!JoinServerName(CurrentLogin::GetInstance()->GetLocalPath(), self.strLocalPath, entry.name, &target, &why)) {
    Log(L"TaskID %ld server name refused: %s", task, why + L": " + entry.name);
    return 0;
  }
  if (!PlaceBesideTwin(files, entry.id, entry.name, &target)) return 0;
  const std::wstring old_path = row.strLocalPath;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Find File move. %s!  ---> %s\n", task, old_path.c_str(),
             target.c_str());
  if (!PathExists(FilePath(old_path))) {
    // Nothing here to move: the server's file comes down at its new place.
    if (!files.DelFileRecord(row.ucID)) return 0;
    new_files->push_back(new CFileSyncTask(entry));
    return 1;
  }
  if (!MakeRoomAt(files, target, RoomPolicy::kKeepRecordedEntries, 0, old_path)) return 0;
  if (!MoveFileSimple(FilePath(old_path), FilePath(target))) {
    // The record keeps naming the place the file really is.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld File move Failed!", task);
    return 0;
  }
  row.strLocalPath = target;
  row.strServerName = entry.name;
  row.strParentPath = ServerPathOf(self);
  std::memcpy(row.ucParentID, self.ucID, kRecordIdSize);
  uint32_t columns = kFileLocalPath | kFileServerName | kFileParentPath | kFileParentID;
  const bool edited_here = ChangedSinceRecord(row, target);
  const bool same_content = std::memcmp(row.AucMD5, entry.md5, sizeof(row.AucMD5)) == 0;
  if (edited_here && same_content) {
    // Edited here and not sent yet: the edit follows the file and goes up at its new place. The
    // server's content is the one recorded, so there is nothing to fetch and nothing in conflict.
    row.ullVersion = std::max(row.ullVersion, entry.version);
    columns |= kFileVersion;
  }
  if (!files.SetFileRecordAsGiven(row, columns)) return 0;
  if (edited_here && same_content) {
    Log(L"TaskID %ld edited here before the server moved it: sent up at its new place %s", task, target);
    CTaskMgrProxy::GetInstance()->OnFileModified(target);
    OnProgressAsync(SyncProgressData(kProgressFinished, kResultSuccess, kValueNone, kind_, old_path, kDiskEventMoved,
                                     target, 0));
  } else if (entry.version > row.ullVersion) {
    new_files->push_back(new CFileSyncTask(entry));
  } else {
    OnProgressAsync(SyncProgressData(kProgressFinished, kResultSuccess, kValueNone, kind_, old_path, kDiskEventMoved,
                                     target, 0));
  }
  return 1;
}

int CFolderSyncTask::QueueFileSyncTask(const DiskNetWork::CGetListResp& listing) {
  const long task = id();
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  FileRecord self;
  if (!files->GetFileRecord(entryId_, self)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecord Failed", task);
    return 0;
  }
  // Version 0 until every child is done (UpdateDirectoryRecord): a run that fails half way
  // leaves the folder to be listed again by the next change list. A change made here meanwhile
  // sends this version as its parent's, so the server's reply asks for a full sync instead of
  // handing back a version that would make the folder look up to date.
  if (self.ullVersion != 0) {
    self.ullVersion = 0;
    if (!files->SetFileRecordAsGiven(self, kFileVersion)) return 0;
  }
  // No rows reads as none: a new folder has no children yet.
  std::list<FileRecord> children;
  files->GetFileRecordSetByPID(entryId_, children);

  // Entries this folder cannot hold: the names the protocol client refused, and a name that
  // lands on the engine's own cache folder. They are left out, and each shows as failed (a
  // retry cannot mend a name): the listing comes again only when the folder changes.
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  std::vector<CFileResultSet> entries;
  std::vector<std::wstring> refused;
  for (const CFileResultSet& entry : listing.refused) refused.push_back(entry.name);
  for (const CFileResultSet& entry : listing.entries) {
    std::wstring joined, why;
    if (JoinServerName(root, self.strLocalPath, entry.name, &joined, &why)) {
      entries.push_back(entry);
    } else {
      Log(L"TaskID %ld server name refused: %s", task, why + L": " + entry.name);
      refused.push_back(entry.name);
    }
  }
  for (const std::wstring& name : refused) ShowRefusedName(self.strLocalPath, name);
  std::unordered_map<uint32_t, const CFileResultSet*> listed;
  for (const CFileResultSet& entry : entries) listed.emplace(entry.id, &entry);
  // A listing that dropped entries for names this system cannot hold does not say what is gone.
  const bool complete = listing.refused_names == 0 && entries.size() == listing.entries.size();
  if (!complete) Log(L"TaskID %ld listing of %s left out refused names; nothing is deleted", task, self.strLocalPath);

  IDiskRemote* remote = GetEngineRemoteInterface();
  std::vector<CFolderSyncTask*> new_folders;
  std::vector<CSyncTask*> new_files;
  std::set<uint32_t> child_ids;
  for (const FileRecord& row : children) {
    child_ids.insert(ServerId(row.ucID));
    const auto found = listed.find(ServerId(row.ucID));
    if (found != listed.end()) {
      const CFileResultSet& entry = *found->second;
      if (!row.bDir && !entry.is_dir && entry.version > row.ullVersion) {
        Log(L"TaskID %ld File is changed in server,push a sync task.%s\n", task, row.strLocalPath);
        new_files.push_back(new CFileSyncTask(entry));
      }
      continue;
    }
    if (!complete) continue;
    if (places_) {
      const ChangeListPlaces::Place place = remote ? places_->Find(*remote, ServerId(row.ucID), row.bDir != 0, entry_.id)
                                                   : ChangeListPlaces::Place::kUnknown;
      if (place == ChangeListPlaces::Place::kElsewhere) {
        // Moved by another client into a folder of the same change: that folder's task moves it
        // there, with its records, and nothing comes down again.
        Log(L"TaskID %ld moved into another folder of this change, left to its task there: %s", task,
            row.strLocalPath);
        continue;
      }
      if (place == ChangeListPlaces::Place::kUnknown) {
        Log(L"TaskID %ld not known whether it moved or went; kept for the next change list: %s", task,
            row.strLocalPath);
        InterlockedExchange(&incomplete_, 1);
        continue;
      }
    }
    const int done = row.bDir ? ServerDeletedDirectory(*files, row) : ApplyServerFileDeletion(*files, row);
    if (!done) InterlockedExchange(&incomplete_, 1);
  }

  for (const CFileResultSet& entry : entries) {
    uint8_t entry_id[kRecordIdSize];
    SetServerId(entry_id, entry.id);
    FileRecord row;
    if (child_ids.count(entry.id)) {
      if (entry.is_dir && files->GetFileRecord(entry_id, row) && entry.version > row.ullVersion) {
        new_folders.push_back(
            new CFolderSyncTask(DiskEvent(kDiskEventServer, std::wstring(), std::wstring(), entry_id), &entry));
      }
      continue;
    }
    if (entry.is_dir) {
      Log(L"TaskID %ld Directory is Add in server,push a sync task.%s\n", task, entry.name);
      new_folders.push_back(
          new CFolderSyncTask(DiskEvent(kDiskEventServer, std::wstring(), std::wstring(), entry_id), &entry));
    } else if (files->GetFileRecord(entry_id, row) && !row.bDir && ServerId(row.ucParentID) != entry_.id) {
      if (!ServerMovedFileHere(*files, self, row, entry, &new_files)) InterlockedExchange(&incomplete_, 1);
    } else {
      Log(L"TaskID %ld File is Add in server,push a sync task.%s\n", task, entry.name);
      new_files.push_back(new CFileSyncTask(entry));
    }
  }

  // Folders first, then files; the launch runs after every adoption (thread 1 keeps the order).
  for (CFolderSyncTask* child : new_folders) {
    child->SharePlaces(places_);
    AdoptChildAsync(child);
  }
  for (CSyncTask* child : new_files) AdoptChildAsync(child);
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CFolderSyncTask::QueueFileSyncTask"),
                   NewRunnableMethod(this, &CFolderSyncTask::LaunchChildren));
  return 1;
}

void CFolderSyncTask::ShowRefusedName(const std::wstring& folder, const std::wstring& name) {
  // A path for the notice and the overlay only, never for the disk: separators in the name
  // would make it name another entry.
  std::wstring shown = name;
  for (wchar_t& c : shown) {
    if (c == L'\\' || c == L'/') c = L'_';
  }
  OnProgressAsync(SyncProgressData(kProgressFinished, kResultFailed, kValueNone, kind_,
                                   FilePath(folder).Append(shown).value(), kDiskEventServer, std::wstring(), 0));
}

void CFolderSyncTask::AdoptChildAsync(CSyncTask* child) {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CFolderSyncTask::QueueFileSyncTask"),
                   NewRunnableMethod(this, &CFolderSyncTask::AdoptChild, scoped_refptr<CSyncTask>(child)));
}

int CFolderSyncTask::UpdateDirectoryRecord() {
  const long task = id();
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  FileRecord row;
  if (!files->GetFileRecord(entryId_, row)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld UpdateDirectoryRecord  GetFileRecord failed! \n", task);
    return 0;
  }
  uint32_t columns = kFileVersion;
  if (IsAccountRoot()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Update Root Version : %d", static_cast<int>(entry_.version));
  } else {
    FileRecord parent;
    if (!files->GetFileRecord(entryParentId_, parent)) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo,
                 L"TaskID %ld UpdateDirectoryRecord  Get Parent FileRecord failed! \n", task);
      return 0;
    }
    row.strParentPath = ServerPathOf(parent);
    std::memcpy(row.ucParentID, entryParentId_, kRecordIdSize);
    columns |= kFileParentPath | kFileParentID;
  }
  if (ReadTimes(row.strLocalPath, &row.ullLocalCTime, &row.ullLocalMTime, task)) {
    columns |= kFileLocalCTime | kFileLocalMTime;
  }
  row.ullVersion = entry_.version;
  return files->SetFileRecordAsGiven(row, columns) ? 1 : 0;
}
