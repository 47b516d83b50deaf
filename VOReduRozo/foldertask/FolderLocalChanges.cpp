// The folder task's local-to-server operations: a directory the user created, deleted, renamed
// or moved inside the sync folder becomes one directory request, then the records follow the
// server's reply.
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <cstring>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/foldertask/DirectoryRecords.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/tasks/OwnChangeVersion.h"
#include "VOReduRozo/watching/OwnRenames.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/tasks/TaskLookups.h"

namespace {

constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusFolderNameExists = 211;

void LogFailure(const wchar_t* operation, uint8_t net, uint16_t status) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s Failed : errortype=%d - errorcode=%d", operation, net, status);
}

// The listing entry of a directory called `name`: the exact name first, else one that differs only
// in letter case (the names a Windows folder cannot tell apart). Null when there is none.
const DiskNetWork::CFileResultSet* FindDirectoryNamed(const DiskNetWork::CGetListResp& listing,
                                                      const std::wstring& name) {
  const DiskNetWork::CFileResultSet* folded = nullptr;
  for (const auto& entry : listing.entries) {
    if (!entry.is_dir) continue;
    if (entry.name == name) return &entry;
    if (!folded && EqualsIgnoreCase(entry.name, name) == 0) folded = &entry;
  }
  return folded;
}

}  // namespace

std::wstring ListingNameOf(const FileRecord& folder) {
  uint8_t root[kRecordIdSize];
  CurrentLogin::GetInstance()->GetRootId(root);
  if (std::memcmp(folder.ucID, root, kRecordIdSize) == 0) return CurrentLogin::GetInstance()->GetAccount();
  return folder.strServerName;
}

bool ListServerFolder(DiskNetWork::IRemoteInterface& remote, const FileRecord& folder,
                      DiskNetWork::CGetListResp* listing) {
  DiskNetWork::CGetListReq list;
  list.dir_id = ServerId(folder.ucID);
  list.list_type = 0;
  list.dir_name = ListingNameOf(folder);
  list.dir_version = folder.ullVersion;
  return remote.GetDirList(&list, listing) == 0 && listing->status == kStatusOk;
}

void CFolderSyncTask::StoreParentVersion(IFileInfo& files, FileRecord& parent, uint64_t version) {
  parent.ullVersion = version;
  if (!files.SetFileRecordAsGiven(parent, kFileVersion)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld SetFileRecord Failed! ", static_cast<long>(id()));
  }
}

int CFolderSyncTask::LocalCreateDir() {
  const long task = id();
  const std::wstring& path = event_.path;
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  FileRecord known;
  uint64_t creation = 0, write = 0, access = 0;
  const bool recorded = files->GetFileRecordByPath(path, known) != FALSE;
  // A rename or move of a synced folder to this path that failed and runs again brings its records
  // here: made now, a second server folder of this name would stand in its way.
  if (!recorded && WaitsForEarlierMove()) return 0;
  if (recorded || !GetFileTimes(FilePath(path), &creation, &access, &write)) {
    if (recorded) LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld is Not a Newer One!", task);
    if (!recorded) LookAgainWhenFolderGone(path, task);
    InterlockedExchange(&skipped_, 1);
    return 1;
  }
  FileRecord parent;
  if (!FolderRecordOf(*files, path, &parent, task)) return 0;
  const std::wstring name = FilePath(path).BaseName().value();
  DiskNetWork::CCreateDirReq request;
  request.parent_id = ServerId(parent.ucID);
  request.par_dir_version = parent.ullVersion;
  request.dir_name = name;
  DiskNetWork::CCreateDirResp reply;
  const uint8_t net = remote->CreateDir(&request, &reply);
  StoreExchange(net, reply.status);

  FileRecord row;
  row.bDir = 1;
  row.strLocalPath = path;
  row.strParentPath = ServerPathOf(parent);
  std::memcpy(row.ucParentID, parent.ucID, kRecordIdSize);
  if (net == 0 && reply.status == kStatusFolderNameExists) {
    // Someone made this folder on the server already: take its id from the parent's listing.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"文件夹已经存在了，尝试获取id……");
    DiskNetWork::CGetListReq list;
    list.dir_id = request.parent_id;
    list.list_type = 0;
    list.dir_name = ListingNameOf(parent);
    list.dir_version = parent.ullVersion;
    DiskNetWork::CGetListResp listing;
    const uint8_t list_net = remote->GetDirList(&list, &listing);
    const DiskNetWork::CFileResultSet* found =
        list_net == 0 && listing.status == kStatusOk ? FindDirectoryNamed(listing, name) : nullptr;
    uint8_t found_id[kRecordIdSize] = {};
    if (found) SetServerId(found_id, found->id);
    FileRecord synced;
    if (found && files->GetFileRecord(found_id, synced)) {
      // The server's folder of this name is a synced one whose records name another place: the
      // user's rename or move of it reached the server, and the engine stopped before its records
      // followed (offline detection reports both places then, this one as added).
      if (!AdoptFolderRenamedHere(*files, synced, parent, found->name, path)) {
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the server's folder %s is synced at %s", task,
                   found->name.c_str(), synced.strLocalPath.c_str());
        return 0;
      }
      AskForFullSync();
      return 1;
    }
    if (found) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"获取文件夹信息成功");
      SetServerId(row.ucID, found->id);
      row.strServerName = found->name;
      // Version 0, not the server's: what the server holds in it has not been seen here yet, so
      // the next listing of this folder compares it, and a full sync is asked for at once.
      row.ullVersion = 0;
      const BOOL added = files->AddFileRecord(row);
      AskForFullSync();
      return added ? 1 : 0;
    }
  }
  if (net != 0 || reply.status != kStatusOk) {
    LogFailure(L"RemoteCreateDir", net, reply.status);
    return 0;
  }
  SetServerId(row.ucID, reply.dir_id);
  row.strServerName = name;
  row.ullVersion = reply.dir_version;
  RecordTransaction transaction;
  if (!files->AddFileRecord(row)) return 0;
  StoreParentVersion(*files, parent, reply.par_dir_version);
  transaction.Commit();
  if (reply.src_dir_need_update) {
    AskForFullSync();
  } else {
    FollowOwnChange(reply.par_dir_version);
  }
  return 1;
}

int CFolderSyncTask::LocalDeleteDir() {
  const long task = id();
  const std::wstring& path = event_.path;
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  FileRecord row;
  const bool recorded = files->GetFileRecordByPath(path, row) != FALSE;
  // An earlier rename or move to this path that failed and runs again takes the records here;
  // skipped now, the server's folder would stay at this name for good.
  if (!recorded && WaitsForEarlierMove()) return 0;
  // A folder that is back on disk was not deleted after all: the server's copy, with everything
  // other clients put in it, is not removed on the strength of a stale event.
  if (!recorded || DirectoryExists(FilePath(path))) {
    InterlockedExchange(&skipped_, 1);
    return 1;
  }
  FileRecord parent;
  if (!files->GetFileRecord(row.ucParentID, parent)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecord failed! parent of %s\n", task,
               path.c_str());
    return 0;
  }
  // The delete takes the server's whole tree (it carries the parent's version, not the folder's):
  // what it holds is listed first, and when another client put something there that this client
  // never saw, only what was seen goes, entry by entry.
  ServerTreeNode tree;
  tree.entry.id = ServerId(row.ucID);
  tree.entry.name = row.strServerName;
  tree.entry.is_dir = true;
  tree.seen = true;
  if (!ListServerTree(*files, *remote, row.ucID, &tree)) return 0;
  if (tree.keeps) return DeleteSeenEntries(*files, *remote, row, parent, tree);
  DiskNetWork::CDeleteDirReq request;
  request.dir_id = ServerId(row.ucID);
  request.parent_id = ServerId(row.ucParentID);
  request.par_dir_version = parent.ullVersion;
  request.dir_name = row.strServerName;
  DiskNetWork::CDeleteDirResp reply;
  const uint8_t net = remote->DeleteDir(&request, &reply);
  StoreExchange(net, reply.status);
  if (net != 0 || reply.status != kStatusOk) {
    LogFailure(L"RemoteDeleteDir", net, reply.status);
    return 0;
  }
  RecordTransaction transaction;
  if (!DeleteRecordsOfTree(*files, row)) return 0;
  StoreParentVersion(*files, parent, reply.par_dir_version);
  transaction.Commit();
  if (reply.src_dir_need_update) {
    AskForFullSync();
  } else {
    FollowOwnChange(reply.par_dir_version);
  }
  return 1;
}

bool CFolderSyncTask::ListServerTree(IFileInfo& files, DiskNetWork::IRemoteInterface& remote,
                                     const uint8_t id[kRecordIdSize], ServerTreeNode* node) {
  FileRecord record;
  DiskNetWork::CGetListReq list;
  list.dir_id = node->entry.id;
  list.list_type = 0;
  list.dir_name = node->entry.name;
  list.dir_version = files.GetFileRecord(id, record) ? record.ullVersion : 0;
  DiskNetWork::CGetListResp listing;
  const uint8_t net = remote.GetDirList(&list, &listing);
  StoreExchange(net, listing.status);
  if (net != 0 || listing.status != kStatusOk) {
    LogFailure(L"RemoteGetDirecotryFiles", net, listing.status);
    return false;
  }
  node->listedVersion = listing.dir_version;
  // Names this system cannot hold were left out of the listing: never seen here.
  if (listing.refused_names != 0) node->keeps = true;
  for (const DiskNetWork::CFileResultSet& entry : listing.entries) {
    ServerTreeNode child;
    child.entry = entry;
    uint8_t child_id[kRecordIdSize];
    SetServerId(child_id, entry.id);
    FileRecord child_record;
    const bool recorded = files.GetFileRecord(child_id, child_record) && (child_record.bDir != 0) == entry.is_dir;
    // A file the server holds at a later version than recorded changed since this client saw it.
    child.seen = recorded && (entry.is_dir || entry.version <= child_record.ullVersion);
    child.keeps = !child.seen;
    if (child.seen && entry.is_dir && !ListServerTree(files, remote, child_id, &child)) return false;
    if (child.keeps) node->keeps = true;
    node->children.push_back(std::move(child));
  }
  return true;
}

int CFolderSyncTask::DeleteSeenEntries(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, const FileRecord& row,
                                       const FileRecord& parent, const ServerTreeNode& tree) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo,
             L"TaskID %ld the server's %s holds what this client never saw: only what was seen is deleted",
             static_cast<long>(id()), row.strLocalPath.c_str());
  // From the top down: a seen folder holding nothing new goes whole; one that does stays, and what
  // was seen in it goes. A delete the server refuses leaves its entry to come back here too.
  std::vector<const ServerTreeNode*> folders{&tree};
  for (size_t at = 0; at < folders.size(); ++at) {
    const ServerTreeNode& folder = *folders[at];
    for (const ServerTreeNode& child : folder.children) {
      if (!child.seen) continue;
      if (child.entry.is_dir && child.keeps) {
        folders.push_back(&child);
        continue;
      }
      uint8_t net = 0;
      uint16_t status = 0;
      if (child.entry.is_dir) {
        DiskNetWork::CDeleteDirReq request;
        request.dir_id = child.entry.id;
        request.parent_id = folder.entry.id;
        request.par_dir_version = folder.listedVersion;
        request.dir_name = child.entry.name;
        DiskNetWork::CDeleteDirResp reply;
        net = remote.DeleteDir(&request, &reply);
        status = reply.status;
      } else {
        DiskNetWork::CDeleteFileReq request;
        request.file_id = child.entry.id;
        request.parent_id = folder.entry.id;
        request.par_dir_version = folder.listedVersion;
        request.file_name = child.entry.name;
        request.file_version = child.entry.version;
        DiskNetWork::CommResp reply;
        net = remote.DeleteFile(&request, &reply);
        status = reply.status;
      }
      StoreExchange(net, status);
      if (net != 0 || status != kStatusOk) {
        LogFailure(child.entry.is_dir ? L"RemoteDeleteDir" : L"RemoteDeleteFile", net, status);
      }
    }
  }
  // What stays on the server comes back here: the records of the tree go, and the parent is
  // listed again, which finds the folder new.
  RecordTransaction transaction;
  if (!DeleteRecordsOfTree(files, row)) return 0;
  transaction.Commit();
  CTaskMgrProxy::GetInstance()->PushNewTask(NewAskedListing(parent, parent.ullVersion));
  return 1;
}

void CFolderSyncTask::SendUpAsNew(const std::wstring& path) {
  // The folder first; everything beneath it is found the way changes made while nothing watched
  // are (the watch reports a renamed or moved folder alone, not what it holds).
  CTaskMgrProxy::GetInstance()->OnDirAdded(path);
  RunOfflineChangeDetection(path, SyncCacheFolderOf(CurrentLogin::GetInstance()->GetLocalPath()));
}

int CFolderSyncTask::AddNewTreeAt(const std::wstring& path) {
  SendUpAsNew(path);
  InterlockedExchange(&skipped_, 1);
  return 1;
}

void CFolderSyncTask::SendChangesMadeAroundTheMove(const std::wstring& path) {
  // A file made or edited in the folder just before the rename or move was reported under the old
  // path, gone by the time its event was handled (the watch's events are dropped for paths that
  // no longer exist): nothing else would send it up.
  RunOfflineChangeDetection(path, SyncCacheFolderOf(CurrentLogin::GetInstance()->GetLocalPath()));
}

bool CFolderSyncTask::AdoptFolderRenamedHere(IFileInfo& files, FileRecord& row, const FileRecord& parent,
                                             const std::wstring& name, const std::wstring& target) {
  FileRecord holder;
  if (DirectoryExists(FilePath(row.strLocalPath)) || !DirectoryExists(FilePath(target)) ||
      files.GetFileRecordByPath(target, holder)) {
    return false;
  }
  FileRecord moved = row;
  moved.ullVersion = 0;
  if (!MoveFolderRecords(files, moved, parent, name, target, kFileVersion)) return false;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the folder is where the server has it: records %s --> %s",
             static_cast<long>(id()), row.strLocalPath.c_str(), target.c_str());
  row = moved;
  SendChangesMadeAroundTheMove(target);
  return true;
}

int CFolderSyncTask::LocalRenameDir() {
  const long task = id();
  const std::wstring& old_path = event_.path;
  const std::wstring& new_path = event_.newPath;
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  FileRecord row, parent;
  // Moved aside by the engine: whatever the old name's record names by now, it is not this.
  if (IsOwnRename(task, old_path, new_path)) return AddNewTreeAt(new_path);
  if (!files->GetFileRecordByPath(old_path, row)) {
    // Never synchronised (made and renamed before its own task ran): it goes up under its new
    // name, as a renamed file that was never synchronised does.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld LocalRenameDir GetFileRecordByPath Failed! %s", task,
               old_path.c_str());
    // Unless the records are still at the old name of an earlier rename or move to this name
    // that failed and runs again: this rename starts from what that one leaves, once it has run
    // (else the whole tree would go up again, and the server's folder stay at this name).
    if (WaitsForEarlierMove()) return 0;
    return AddNewTreeAt(new_path);
  }
  if (!files->GetFileRecord(row.ucParentID, parent)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld LocalRenameDir GetFileRecordByPath Failed! %s", task,
               FilePath(old_path).DirName().value().c_str());
    InterlockedExchange(&skipped_, 1);
    return 1;
  }
  return RenameDirOnServer(*files, *remote, row, parent, new_path);
}

int CFolderSyncTask::RenameDirOnServer(IFileInfo& files, IDiskRemote& remote, FileRecord& row, FileRecord& parent,
                                       const std::wstring& new_path) {
  const std::wstring new_name = FilePath(new_path).BaseName().value();
  DiskNetWork::CRenameDirReq request;
  request.parent_id = ServerId(parent.ucID);
  request.par_dir_version = parent.ullVersion;
  request.dir_name = new_name;
  request.dir_id = ServerId(row.ucID);
  request.dir_version = row.ullVersion;
  DiskNetWork::CRenameDirResp reply;
  const uint8_t net = remote.RenameDir(&request, &reply);
  StoreExchange(net, reply.status);
  if (net != 0 || reply.status != kStatusOk) {
    LogFailure(L"RemoteRenameDir", net, reply.status);
    return 0;
  }
  RecordTransaction transaction;
  if (!RewriteRecordsBeneath(files, row, new_path, FilePath(row.strParentPath).Append(new_name).value())) return 0;
  row.strLocalPath = new_path;
  row.strServerName = new_name;
  row.ullVersion = reply.dir_version;
  if (!files.SetFileRecordAsGiven(row, kFileLocalPath | kFileServerName | kFileVersion)) return 0;
  StoreParentVersion(files, parent, reply.par_dir_version);
  transaction.Commit();
  if (reply.src_dir_need_update || reply.dir_need_update) AskForFullSync();
  SendChangesMadeAroundTheMove(new_path);
  return 1;
}

bool CFolderSyncTask::ServerHoldsFolderIn(DiskNetWork::IRemoteInterface& remote, const FileRecord& row,
                                          const FileRecord& folder, std::wstring* name) {
  DiskNetWork::CGetListResp listing;
  if (!ListServerFolder(remote, folder, &listing)) return false;
  for (const DiskNetWork::CFileResultSet& entry : listing.entries) {
    if (!entry.is_dir || entry.id != ServerId(row.ucID)) continue;
    *name = entry.name;
    return true;
  }
  return false;
}

int CFolderSyncTask::LocalMoveDir() {
  const long task = id();
  const std::wstring& old_path = event_.path;
  const std::wstring& new_path = event_.newPath;
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  FileRecord row;
  if (IsOwnRename(task, old_path, new_path)) return AddNewTreeAt(new_path);
  if (!files->GetFileRecordByPath(old_path, row)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecordByPath Failed!\n FilePath=%s\n", task,
               old_path.c_str());
    // As for a rename: an earlier rename or move to this path may still bring the records here.
    if (WaitsForEarlierMove()) return 0;
    // Never synchronised: it goes up at its new place.
    return AddNewTreeAt(new_path);
  }
  FileRecord source, destination;
  if (!FolderRecordOf(*files, old_path, &source, task) || !FolderRecordOf(*files, new_path, &destination, task)) {
    return 0;
  }
  // A move keeps the folder's name on the server; one under a new name is a move, then a rename
  // in the new place. Between the two the records hold the server's place with the old local one,
  // so a re-run after a failed rename finds the folder moved already and renames it.
  // (Only a name changed here is sent: a twin kept here under another name keeps its server name.)
  const bool renamed = FilePath(new_path).BaseName().value() != FilePath(old_path).BaseName().value();
  if (std::memcmp(row.ucParentID, destination.ucID, kRecordIdSize) != 0) {
    DiskNetWork::CMoveDirReq request;
    request.dir_id = ServerId(row.ucID);
    request.par_dir_version = source.ullVersion;
    request.src_par_dir_id = ServerId(source.ucID);
    request.src_par_dir_version = source.ullVersion;
    request.dst_par_dir_version = destination.ullVersion;
    request.dst_par_dir_id = ServerId(destination.ucID);
    request.dir_version = row.ullVersion;
    request.dir_name = row.strServerName;
    DiskNetWork::CMoveDirResp reply;
    const uint8_t net = remote->MoveDir(&request, &reply);
    StoreExchange(net, reply.status);
    std::wstring server_name;
    if ((net != 0 || reply.status != kStatusOk) && ServerHoldsFolderIn(*remote, row, destination, &server_name)) {
      // Refused, or its reply lost, while the server has the folder where it was to go: the move
      // reached the server before (the engine stopped before the records followed, or the reply
      // was lost), or another client made it. The records follow the folder there, at version 0,
      // so its next listing compares what the server holds.
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the server holds %s in its new folder already as %s",
                 task, old_path.c_str(), server_name.c_str());
      row.ullVersion = 0;
      const bool named = server_name == FilePath(new_path).BaseName().value();
      if (!MoveFolderRecords(*files, row, destination, server_name, named ? new_path : old_path, kFileVersion)) {
        return 0;
      }
      AskForFullSync();
      if (named || !renamed) {
        SendChangesMadeAroundTheMove(new_path);
        return 1;
      }
      return RenameDirOnServer(*files, *remote, row, destination, new_path);
    }
    if (net != 0 || reply.status != kStatusOk) {
      LogFailure(L"RemoteMoveDir", net, reply.status);
      return 0;
    }
    RecordTransaction transaction;
    row.ullVersion = reply.dir_version;
    uint32_t columns = kFileVersion;
    if (ReadTimes(new_path, &row.ullLocalCTime, &row.ullLocalMTime, task)) columns |= kFileLocalCTime | kFileLocalMTime;
    if (!MoveFolderRecords(*files, row, destination, row.strServerName, renamed ? old_path : new_path, columns)) {
      return 0;
    }
    StoreParentVersion(*files, source, reply.src_par_dir_version);
    StoreParentVersion(*files, destination, reply.dst_par_dir_version);
    transaction.Commit();
    if (reply.src_dir_need_update || reply.dst_dir_need_update) AskForFullSync();
    if (!renamed) {
      SendChangesMadeAroundTheMove(new_path);
      return 1;
    }
  }
  if (!renamed) {
    // Where the server has it already: only the records' local place follows.
    if (!MoveFolderRecords(*files, row, destination, row.strServerName, new_path)) return 0;
    SendChangesMadeAroundTheMove(new_path);
    return 1;
  }
  return RenameDirOnServer(*files, *remote, row, destination, new_path);
}
