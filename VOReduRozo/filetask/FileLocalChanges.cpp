// The local delete, move and name change of a known file: one request each, then the file's
// record and its folders' records brought up to the versions the server returns.
#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <cstring>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/foldertask/DirectoryRecords.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/watching/OwnRenames.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/filetask/RemovedServerCopies.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/filetask/StillAsSynced.h"
#include "VOReduRozo/tasks/TaskLookups.h"

namespace {

constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusFileConflict = 20;

// True when the recorded file is still at its recorded place, unchanged. An event that moved it
// away (a removal, a rename, a move) then came after it was put back, or named another file: the
// engine's own conflict rename of a file that took the place before the record moved there, for
// one.
bool RecordedFileInPlace(const FileRecord& rec) { return FileStillAsSynced(rec, rec.strLocalPath); }

}  // namespace

bool CFileSyncTask::ServerHoldsFileIn(DiskNetWork::IRemoteInterface& remote, const FileRecord& rec,
                                      const FileRecord& folder, DiskNetWork::CFileResultSet* entry) {
  DiskNetWork::CGetListResp listing;
  if (!ListServerFolder(remote, folder, &listing)) return false;
  for (const DiskNetWork::CFileResultSet& listed : listing.entries) {
    // The very content synced: a later edit on the server is that folder's listing's to bring.
    if (listed.is_dir || listed.id != ServerId(rec.ucID) || std::memcmp(listed.md5, rec.AucMD5, 16) != 0) continue;
    *entry = listed;
    return true;
  }
  return false;
}

void CFileSyncTask::SendEditMadeAroundTheMove(const FileRecord& moved) {
  // An edit made just before the rename or move reaches no task of its own (the watch's merge
  // keeps the rename alone), one made after it may: either way the new name's content goes up
  // when it is not what was synced.
  if (!ChangedSinceRecord(moved, otherPath_)) return;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s changed around the move: sent as modified", id(),
             otherPath_.c_str());
  CTaskMgrProxy::GetInstance()->OnFileModified(otherPath_);
}

int CFileSyncTask::ChangeToAdd() {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Change the task to Add path! FilePath=%s", id(),
             otherPath_.c_str());
  CTaskMgrProxy::GetInstance()->OnFileAdded(otherPath_);
  skipFlag_ = 1;
  return 1;
}

bool CFileSyncTask::StillInPlace(const FileRecord& rec) {
  // A change of the name's letter case leaves the same file at both paths.
  if (!otherPath_.empty() && EqualsIgnoreCase(localPath_, otherPath_) == 0) return false;
  if (!RecordedFileInPlace(rec)) return false;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the recorded file is still at %s", id(),
             localPath_.c_str());
  return true;
}

int CFileSyncTask::OpenRecordedFile(const wchar_t* operation, IFileInfo** files, IDiskRemote** remote,
                                    FileRecord* rec) {
  const long task = id();
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s %s", task, operation, localPath_.c_str());
  *files = GetMainDatabase()->GetFileInfo();
  *remote = GetEngineRemoteInterface();
  if (!*files || !*remote) return 0;
  const bool recorded = (*files)->GetFileRecordByPath(localPath_, *rec) != FALSE;
  if (!recorded) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecordByPath Failed!\n FilePath=%s\n", task,
               localPath_.c_str());
    // An earlier rename or move to this path that failed and runs again takes the record here.
    if (WaitsForEarlierMove()) return 0;
  }
  if (!recorded || StillInPlace(*rec)) {
    // Nothing to change on the server; a moved file that is not the recorded one is new to it.
    if (!otherPath_.empty()) return ChangeToAdd();
    skipFlag_ = 1;
    return 1;
  }
  return kGoOn;
}

int CFileSyncTask::LocalDeleteFile() {
  const long task = id();
  IFileInfo* files = nullptr;
  IDiskRemote* remote = nullptr;
  FileRecord rec;
  const int ended = OpenRecordedFile(L"LocalDeleteFile", &files, &remote, &rec);
  if (ended != kGoOn) return ended;
  FileRecord parent;
  if (!FolderRecordOf(*files, localPath_, &parent, task)) return 0;
  const std::wstring folder_path = FilePath(localPath_).DirName().value();
  uint64_t folder_creation = 0, folder_write = 0;
  if (!ReadTimes(folder_path, &folder_creation, &folder_write, task)) return 0;

  DiskNetWork::CDeleteFileReq request;
  request.file_id = ServerId(rec.ucID);
  request.parent_id = ServerId(rec.ucParentID);
  request.par_dir_version = parent.ullVersion;
  request.file_name = rec.strServerName;
  request.file_version = rec.ullVersion;
  DiskNetWork::CommResp reply;
  const uint8_t net = remote->DeleteFile(&request, &reply);
  StoreExchange(net, reply.status);
  if (net == 0 && reply.status == kStatusFileConflict) {
    LogConflict(L"RemoteDeleteFile", reply.status);
    return 1;
  }
  if (net != 0 || reply.status != kStatusOk) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld MDeleteFile Error! ErrorType:%d - ErrorCode:%d\n", task,
               net, reply.status);
    return 0;
  }
  NoteServerCopyRemoved(localPath_);
  RecordTransaction transaction;
  if (!files->DelFileRecord(rec.ucID)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld DelFileRecord Failed", task);
    return 0;
  }
  if (!reply.src_dir_need_update) {
    parent.ullVersion = reply.par_dir_version;
    parent.ullLocalCTime = folder_creation;
    parent.ullLocalMTime = folder_write;
    files->SetFileRecord(parent, kAllColumns);
  }
  transaction.Commit();
  if (reply.src_dir_need_update) CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  return 1;
}

int CFileSyncTask::LocalMoveFile() {
  const long task = id();
  IFileInfo* files = nullptr;
  IDiskRemote* remote = nullptr;
  FileRecord rec;
  // Moved aside by the engine: whatever the old name's record names by now, it is not this.
  if (IsOwnRename(task, localPath_, otherPath_)) return ChangeToAdd();
  const int ended = OpenRecordedFile(L"LocalMoveFile", &files, &remote, &rec);
  if (ended != kGoOn) return ended;
  FileRecord parent, destination;
  if (!FolderRecordOf(*files, localPath_, &parent, task) || !FolderRecordOf(*files, otherPath_, &destination, task)) {
    return 0;
  }
  // A move keeps the file's name on the server; one under a new name is a move, then a rename in
  // the new place. Between the two the record holds the server's place with the old local one, so
  // a re-run after a failed rename finds the file moved already and renames it.
  // (Only a name changed here is sent: a twin kept here under another name keeps its server name.)
  const bool renamed = FilePath(otherPath_).BaseName().value() != FilePath(localPath_).BaseName().value();
  if (std::memcmp(rec.ucParentID, destination.ucID, sizeof(rec.ucParentID)) != 0) {
    DiskNetWork::CMoveFileReq request;
    request.src_par_dir_id = ServerId(parent.ucID);
    request.file_id = ServerId(rec.ucID);
    request.file_version = rec.ullVersion;
    request.dst_par_dir_id = ServerId(destination.ucID);
    request.dst_par_dir_version = destination.ullVersion;
    request.src_par_dir_version = parent.ullVersion;
    request.file_name = rec.strServerName;
    DiskNetWork::CMoveFileResp reply;
    const uint8_t net = remote->MoveFile(&request, &reply);
    StoreExchange(net, reply.status);
    DiskNetWork::CFileResultSet there;
    if ((net != 0 || reply.status != kStatusOk) && ServerHoldsFileIn(*remote, rec, destination, &there)) {
      // Refused, or its reply lost, while the server has the file where it was to go: the move
      // reached it before (the engine stopped before the record followed, or the reply was lost).
      // The record follows; a rename follows when the name still differs.
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the server holds %s in its new folder already as %s",
                 task, localPath_.c_str(), there.name.c_str());
      const bool named = there.name == FilePath(otherPath_).BaseName().value();
      rec.strServerName = there.name;
      if (named || !renamed) rec.strLocalPath = otherPath_;
      rec.strParentPath = FilePath(destination.strParentPath).Append(destination.strServerName).value();
      std::memcpy(rec.ucParentID, destination.ucID, sizeof(rec.ucParentID));
      rec.ullVersion = there.version;
      if (!files->SetFileRecordAsGiven(rec, kFileServerName | kFileLocalPath | kFileParentPath | kFileParentID |
                                                kFileVersion)) {
        return 0;
      }
      if (named || !renamed) {
        SendEditMadeAroundTheMove(rec);
        return 1;
      }
      return RenameFileOnServer(*files, *remote, rec, destination);
    }
    if (net == 0 && reply.status == kStatusFileConflict) {
      // As for a refused edit: the file goes aside, and the server's copy comes back where it was.
      LogConflict(L"RemoteMoveFile", reply.status);
      return MoveAsideForTheServersCopy(*files, parent, otherPath_, localPath_);
    }
    if (net != 0 || reply.status != kStatusOk) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld RemoteMoveFile !\n", task);
      return 0;
    }
    NoteServerCopyRemoved(localPath_);
    const FilePath new_folder = FilePath(otherPath_).DirName();
    if (!renamed) rec.strLocalPath = otherPath_;
    rec.strParentPath = FilePath(destination.strParentPath).Append(new_folder.BaseName()).value();
    std::memcpy(rec.ucParentID, destination.ucID, sizeof(rec.ucParentID));
    rec.ullVersion = reply.file_version;
    const bool need_update = reply.src_dir_need_update || reply.dst_dir_need_update;
    RecordTransaction transaction;
    // Only the place and the version change: the size, times and digests stay those last synced,
    // so an edit made since the move still differs from the record and goes up.
    if (!files->SetFileRecordAsGiven(rec, kFileLocalPath | kFileParentPath | kFileParentID | kFileVersion)) return 0;
    if (!need_update) {
      parent.ullVersion = reply.src_par_dir_version;
      files->SetFileRecord(parent, kAllColumns);
      destination.ullVersion = reply.dst_par_dir_version;
      files->SetFileRecord(destination, kAllColumns);
    }
    transaction.Commit();
    if (need_update) CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
    if (!renamed) {
      SendEditMadeAroundTheMove(rec);
      return 1;
    }
  } else if (!renamed) {
    // Where the server has it already: only the record's local place follows.
    rec.strLocalPath = otherPath_;
    if (!files->SetFileRecordAsGiven(rec, kFileLocalPath)) return 0;
    SendEditMadeAroundTheMove(rec);
    return 1;
  }
  return RenameFileOnServer(*files, *remote, rec, destination);
}

int CFileSyncTask::LocalChangeFileName() {
  const long task = id();
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld LocalChangeFileName %s %s", task, localPath_.c_str(),
             otherPath_.c_str());
  // Moved aside by the engine: whatever the old name's record names by now, it is not this.
  if (IsOwnRename(task, localPath_, otherPath_)) return ChangeToAdd();
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!files || !remote) return 0;
  FileRecord rec;
  if (!files->GetFileRecordByPath(localPath_, rec)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecordByPath Failed! FilePath=%s", task,
               localPath_.c_str());
    // The record is still at the old name of an earlier rename or move to this name that failed
    // and runs again: this rename starts from what that one leaves, once it has run.
    if (WaitsForEarlierMove()) return 0;
    // Never synchronised: the file goes up under its new name.
    return ChangeToAdd();
  }
  if (StillInPlace(rec)) return ChangeToAdd();
  FileRecord parent;
  if (!FolderRecordOf(*files, localPath_, &parent, task)) return 0;
  return RenameFileOnServer(*files, *remote, rec, parent);
}

int CFileSyncTask::RenameFileOnServer(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, FileRecord& rec,
                                      FileRecord& parent) {
  const long task = id();
  uint64_t folder_creation = 0, folder_write = 0;
  if (!ReadTimes(FilePath(otherPath_).DirName().value(), &folder_creation, &folder_write, task)) return 0;
  const std::wstring new_name = FilePath(otherPath_).BaseName().value();
  DiskNetWork::CRenameFileReq request;
  request.parent_id = ServerId(rec.ucParentID);
  request.par_dir_version = parent.ullVersion;
  request.file_name = rec.strServerName;
  request.file_id = ServerId(rec.ucID);
  request.file_version = rec.ullVersion;
  request.SetNewName(new_name);
  DiskNetWork::CRenameFileResp reply;
  const uint8_t net = remote.RenameFile(&request, &reply);
  StoreExchange(net, reply.status);
  DiskNetWork::CFileResultSet there;
  if ((net != 0 || reply.status != kStatusOk) && ServerHoldsFileIn(remote, rec, parent, &there) &&
      there.name == new_name) {
    // The rename reached the server before (the engine stopped before the record followed, or the
    // reply was lost): the record follows.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the server has %s renamed already", task,
               localPath_.c_str());
    rec.strServerName = there.name;
    rec.strLocalPath = otherPath_;
    rec.ullVersion = there.version;
    if (!files.SetFileRecordAsGiven(rec, kFileServerName | kFileLocalPath | kFileVersion)) return 0;
    SendEditMadeAroundTheMove(rec);
    return 1;
  }
  if (net == 0 && reply.status == kStatusFileConflict) {
    // As for a refused edit: the file goes aside, and the server's copy comes back under its name.
    LogConflict(L"RemoteRenameFile", reply.status);
    return MoveAsideForTheServersCopy(files, parent, otherPath_, localPath_);
  }
  if (net != 0 || reply.status != kStatusOk) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__,
               "TaskID %ld RemoteRenameFile Failed NetErrrorCode=%d ServerErrorCode=%d\n", task, net, reply.status);
    return 0;
  }
  NoteServerCopyRemoved(localPath_);
  rec.strServerName = new_name;
  rec.strLocalPath = otherPath_;
  rec.ullVersion = reply.file_version;
  RecordTransaction transaction;
  // Only the name, path and version change. A rename leaves a file's times as they were, and the
  // file at the new name may already hold a later edit (or be gone, renamed on): the size, times
  // and digests stay those last synced, so such an edit still differs from the record and goes up.
  if (!files.SetFileRecordAsGiven(rec, kFileServerName | kFileLocalPath | kFileVersion)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld SetFileRecord %s Fail", task, rec.strLocalPath.c_str());
  }
  if (!reply.src_dir_need_update) {
    parent.ullVersion = reply.par_dir_version;
    parent.ullLocalCTime = folder_creation;
    parent.ullLocalMTime = folder_write;
    files.SetFileRecord(parent, kAllColumns);
  }
  transaction.Commit();
  if (reply.src_dir_need_update) CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  SendEditMadeAroundTheMove(rec);
  return 1;
}
