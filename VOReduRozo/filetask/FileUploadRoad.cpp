// The upload road of the file task: a file added or modified in the sync folder goes to the
// server (checks, digests, upload request or resume, transfer, commit, record).
#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/RunnableMethod.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/tasks/OwnChangeVersion.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/filetask/RemovedServerCopies.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/tasks/TaskLookups.h"
#include "VOReduRozo/filetask/UploadReadCheck.h"

namespace {

using DiskNetWork::CContUpLoadResp;
using DiskNetWork::CUpLoadCommitReq;
using DiskNetWork::CUpLoadCommitResp;
using DiskNetWork::CUpLoadContReq;
using DiskNetWork::CUpLoadReq;
using DiskNetWork::CUpLoadResult;

constexpr size_t kLongestLocalPath = 254;
// A file up to one upload chunk (the upload engine's 1 MiB) is read once into memory and sent
// from there in one piece; a larger one below 32 MiB is uploaded from a copy in the cache folder;
// from 32 MiB on, from its own path.
constexpr uint64_t kInMemoryLimit = 0x100000;
constexpr uint64_t kCacheCopyLimit = 0x2000000;

// Server statuses of the upload road.
constexpr uint16_t kStatusOk = 0;
constexpr uint16_t kStatusFileConflict = 20;
constexpr uint16_t kStatusUploadComplete = 26;
constexpr uint16_t kStatusContentStored = 33;
constexpr uint16_t kStatusNameExists = 212;
constexpr uint16_t kStatusNoSuchFile = 217;
constexpr uint16_t kStatusNoSpace = 218;

// Whether a file of `size` fits: with a record, only the growth must fit; never wraps.
bool SpaceRefused(bool known, uint64_t size, uint64_t recorded_size, uint64_t total, uint64_t used) {
  if (used > total) return true;
  const uint64_t free_space = total - used;
  if (known) return size > recorded_size && size - recorded_size > free_space;
  return size > free_space;
}

// The record of a file this road put on the server (or found there already). It holds what was
// uploaded (size, times, digests), not a fresh look at the disk: a file edited during its upload
// stays different from its record and is uploaded again.
FileRecord UploadedFileRecord(uint32_t file_id, uint64_t version, const std::wstring& name, const FileRecord& parent,
                              const std::wstring& path, uint64_t size, const uint8_t md5[16], const uint8_t sha1[20],
                              uint64_t creation_time, uint64_t write_time) {
  FileRecord record;
  SetServerId(record.ucID, file_id);
  record.strServerName = name;
  std::memcpy(record.ucParentID, parent.ucID, sizeof(record.ucParentID));
  record.strParentPath = FilePath(parent.strParentPath).Append(parent.strServerName).value();
  record.ullVersion = version;
  record.strLocalPath = path;
  record.ullLocalSize = size;
  record.ullLocalMTime = write_time;
  record.ullLocalCTime = creation_time;
  std::memcpy(record.AucMD5, md5, 16);
  std::memcpy(record.ucSHA, sha1, 20);
  return record;
}

// What LumoTransfer hands the upload engine, from an upload (168) or continue (170) reply.
template <class UploadReply>
UpLoadData UploadDataFrom(const UploadReply& reply, const uint8_t sha1[20], const std::wstring& dov_key,
                          const std::wstring& upload_path) {
  return UpLoadData{reply.upload_server_addr, reply.upload_server_port,
                    BytesToHexW(reply.upload_key, reply.upload_key_length), BytesToHexW(sha1, 20), dov_key,
                    upload_path};
}

}  // namespace

void CFileSyncTask::StoreExchange(uint8_t net, uint16_t status) {
  lastNetResult_ = net;
  lastStatus_ = status;
}

void CFileSyncTask::MarkNoSpaceOn(uint16_t status, uint64_t size) {
  if (status == kStatusNoSpace) MarkNoSpace(size);
}

void CFileSyncTask::MarkNoSpace(uint64_t size) {
  if (ServerCopyWasRemoved(localPath_)) {
    // The space the removal freed may not be counted yet: a failure like any other, tried again.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo,
               L"TaskID %ld no space for %s, whose server copy this engine removed: it is tried again",
               static_cast<long>(id()), localPath_.c_str());
    return;
  }
  spaceFlag_ = 1;
  spaceSize_ = size;
}

int CFileSyncTask::UploadRequestConflict(IFileInfo& files, FileRecord& parent, const wchar_t* request,
                                         uint16_t status) {
  LogConflict(request, status);
  DeleteCacheCopy();
  return MoveAsideForTheServersCopy(files, parent);
}

int CFileSyncTask::MoveAsideForTheServersCopy(IFileInfo& files, FileRecord& parent) {
  return MoveAsideForTheServersCopy(files, parent, localPath_, localPath_);
}

int CFileSyncTask::MoveAsideForTheServersCopy(IFileInfo& files, FileRecord& parent, const std::wstring& moved,
                                              const std::wstring& recorded) {
  FileRecord rec;
  const bool synced = files.GetFileRecordByPath(recorded, rec) != FALSE;
  if (!synced && IsConflictName(moved)) {
    // A conflict copy refused in turn (most often the engine's own, sent up as new once moved
    // aside): a fault's answer, or a name the server took meanwhile. Another mark would only pile
    // up, one per answer. It keeps its name and the run fails, so it goes up again; a file of this
    // very name on the server comes down with the folder's change and moves it aside then.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s is a conflict copy already: it keeps its name",
               static_cast<long>(id()), moved.c_str());
    return 0;
  }
  if (!RenameToConflictName(moved, 1)) return 0;
  // What an upload left to resume belongs to the content that went aside.
  IUploadFileInfo* uploads = GetMainDatabase()->GetUploadFileInfo();
  if (uploads) uploads->DelUploadFileRecord(recorded);
  if (!synced) return 1;
  // The server's copy is to come back under the old name. Only a listing of the folder brings it,
  // and a refusal that was no real conflict (a fault, a name the server took back) changes nothing
  // on the server that would list the folder: so the folder is listed now. Without the record
  // the listing fetches the file as new, and nothing takes the empty place for a local delete.
  RecordTransaction transaction;
  files.DelFileRecord(rec.ucID);
  const uint64_t listed_version = parent.ullVersion;
  parent.ullVersion = 0;
  files.SetFileRecordAsGiven(parent, kFileVersion);
  transaction.Commit();
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s moved aside; its folder is listed again",
             static_cast<long>(id()), moved.c_str());
  ListFolderAgain(parent, listed_version);
  return 1;
}

void CFileSyncTask::ListFolderAgain(const FileRecord& folder, uint64_t version) {
  CTaskMgrProxy::GetInstance()->PushNewTask(CFolderSyncTask::NewAskedListing(folder, version));
}

int CFileSyncTask::UploadRequestFailed(const wchar_t* request, uint8_t net, uint16_t status, uint64_t size) {
  MarkNoSpaceOn(status, size);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s failed! ErrorCode : %d - %d", id(), request, net,
             status);
  DeleteCacheCopy();
  return 0;
}

void CFileSyncTask::DeleteCacheCopy() {
  std::atomic_store(&uploadBody_, std::shared_ptr<const std::vector<uint8_t>>());
  if (cachePath_.empty()) return;
  if (!SDDeleteFile(FilePath(cachePath_))) SDDeleteFileAfterReboot(FilePath(cachePath_));
  cachePath_.clear();
}

int CFileSyncTask::LocalAddFile(uint32_t creation) {
  const std::wstring& path = localPath_;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld LocalAddFile Create %d %s ", id(), creation,
             path.c_str());
  if (path.size() > kLongestLocalPath) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "超长路径！，错误返回");
    set_retryBudget(0);
    return 0;
  }
  uint64_t creation_time = 0, access_time = 0, write_time = 0;
  if (!GetFileTimes(FilePath(path), &creation_time, &access_time, &write_time)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"GetFileTime Failed %s", path.c_str());
    LookAgainWhenFolderGone(path, id());
    skipFlag_ = 1;
    return 1;
  }
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!files || !remote) return 0;

  uint64_t size = 0;
  if (!GetFileSize64(FilePath(path), &size)) size = 0;
  FileRecord rec;
  const bool known = files->GetFileRecordByPath(path, rec) != FALSE;
  // The record is still at the old name of a rename or move to this path that failed and runs
  // again: this edit goes up once that one brought the record here, as an edit of that file.
  if (!known && WaitsForEarlierMove()) return 0;

  CurrentLogin* login = CurrentLogin::GetInstance();
  if (SpaceRefused(known, size, rec.ullLocalSize, login->GetTotalSpace(), login->GetUsedSpace())) {
    MarkNoSpace(size);
    return 0;
  }

  // A writer still at work: what would be read may be a content nobody wrote. The file goes up
  // once the writer is done (its last write brings a task of its own).
  if (BeingWritten(path)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s is being written; it goes up once it is done",
               id(), path.c_str());
    return 0;
  }
  // What the file was before it is read; `size` becomes the length the digests cover.
  const FileLook before{size, write_time};
  uint8_t md5[16], sha1[20];
  DeleteCacheCopy();
  std::shared_ptr<std::vector<uint8_t>> body;
  if (size <= kInMemoryLimit) {
    // One read, with writers kept out while it lasts: the digests cover the very bytes that go up.
    body = std::make_shared<std::vector<uint8_t>>();
    if (!ReadWholeFile(path, kInMemoryLimit, body.get())) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s could not be read; it goes up once it can be",
                 id(), path.c_str());
      return 0;
    }
    size = body->size();
    ComputeMd5(body->data(), body->size(), md5);
    ComputeSha1(body->data(), body->size(), sha1);
  } else if (!FileHash(path, &size, md5, sha1)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileMd5AndSHA1 failed!", id());
    return 0;
  }
  if (known) {
    // Only the recorded content itself makes a second run over the file. An equal last-write
    // time proves nothing: a write keeps the time it set when it began while its bytes land, so
    // a record taken from a file read half-written can share the file's final time.
    if (std::memcmp(rec.AucMD5, md5, sizeof(md5)) == 0) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Detect reentry!", id());
      skipFlag_ = 1;
      return 1;
    }
    creation = 0;
  }

  const std::wstring parent_path = FilePath(path).DirName().value();
  FileRecord parent;
  if (!files->GetFileRecordByPath(parent_path, parent)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecordByPath failed! Path=%s\n", id(),
               parent_path.c_str());
    return 0;
  }

  if (!body && size < kCacheCopyLimit) {
    const std::wstring cache_folder = SyncCacheFolderOf(login->GetLocalPath());
    const std::wstring cache_path = SyncCacheNameFor(cache_folder, path);
    if (!EnsureSyncCacheFolder(cache_folder)) return 0;  // the sync folder went away
    if (PathExists(FilePath(cache_path))) SDDeleteFile(FilePath(cache_path));
    if (!CopyForUpload(path, cache_path)) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"CopyFile failed !%s---%s", path.c_str(), cache_path.c_str());
      return 0;
    }
    cachePath_ = cache_path;
  }
  // A file still being written is not sent: what was read may be a content nobody wrote, and
  // once committed and recorded it would pass for the file's synced state. The run fails, so the
  // file is read again (its last write brings a task of its own, too).
  uint64_t copied = size;
  if (!cachePath_.empty() && !GetFileSize64(FilePath(cachePath_), &copied)) copied = ~uint64_t(0);
  FileLook after;
  if (!LookAtFile(path, &after) || ChangedWhileRead(before, after, size, copied)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s changed while it was read; it goes up once it is still",
               id(), path.c_str());
    DeleteCacheCopy();
    return 0;
  }
  const bool read_by_transfer = cachePath_.empty() && !body;
  const std::wstring upload_path = read_by_transfer ? path : cachePath_;
  if (body) std::atomic_store(&uploadBody_, std::shared_ptr<const std::vector<uint8_t>>(std::move(body)));
  // A known file goes up under the name the server knows it by: a server twin kept here under a
  // conflict name must not be renamed on the server after that local name.
  const std::wstring name =
      known && !rec.strServerName.empty() ? rec.strServerName : FilePath(path).BaseName().value();
  const uint32_t file_id = creation ? 0 : ServerId(rec.ucID);
  const uint64_t version = creation ? 0 : rec.ullVersion;
  const uint32_t parent_id = ServerId(parent.ucID);

  IUploadFileInfo* uploads = GetMainDatabase()->GetUploadFileInfo();
  UploadFileRecord stored;
  bool resume = false;
  if (uploads && uploads->GetUploadFileRecord(path, stored)) {
    resume = stored.ullLocalSize == size && ServerId(stored.ucFileID) == file_id &&
             ServerId(stored.ucParentID) == parent_id && std::memcmp(stored.AucMD5, md5, sizeof(md5)) == 0 &&
             std::memcmp(stored.ucSHA, sha1, sizeof(sha1)) == 0 && stored.ullFileVersion == version;
    if (!resume) uploads->DelUploadFileRecord(path);
  }

  bool already_complete = false;
  uploadedSize_.store(0);
  std::wstring dov_key;
  if (resume) {
    dov_key = stored.strDOVID;
    CUpLoadContReq request;
    request.parent_id = parent_id;
    request.file_id = file_id;
    std::memcpy(request.sha1, sha1, sizeof(sha1));
    request.dov_key = dov_key;
    request.file_name = name;
    request.file_size = size;
    request.file_version = version;
    CContUpLoadResp reply;
    const uint8_t net = remote->ContUpLoad(&request, &reply);
    StoreExchange(net, reply.status);
    if (net == 0 && (reply.status == kStatusFileConflict || reply.status == kStatusNameExists)) {
      return UploadRequestConflict(*files, parent, L"UpLoadContinueReq", reply.status);
    }
    if (net != 0 || (reply.status != kStatusOk && reply.status != kStatusUploadComplete)) {
      return UploadRequestFailed(L"UpLoadContinueReq", net, reply.status, size);
    }
    if (reply.status == kStatusUploadComplete) {
      already_complete = true;
      if (uploads) uploads->DelUploadFileRecord(path);
    }
    upLoadData_ = UploadDataFrom(reply, sha1, dov_key, upload_path);
    uploadedSize_.store(stored.ullHaveUploadedSize);
  } else {
    CUpLoadReq request;
    request.parent_id = parent_id;
    request.file_id = file_id;
    request.file_version = version;
    std::memcpy(request.md5, md5, sizeof(md5));
    std::memcpy(request.sha1, sha1, sizeof(sha1));
    request.file_size = size;
    request.file_name = name;
    CUpLoadResult reply;
    const uint8_t net = remote->UpLoad(&request, &reply);
    StoreExchange(net, reply.status);
    if (net == 0 && reply.status == kStatusContentStored) {
      // The server holds this content already: only the record is written.
      FileRecord record =
          UploadedFileRecord(reply.file_id, 0, name, parent, path, size, md5, sha1, creation_time, write_time);
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"文件已经存在了，不需要下载：Path=%s", path.c_str());
      DeleteCacheCopy();
      RecordTransaction transaction;
      if (uploads) uploads->DelUploadFileRecord(path);
      files->DelFileRecord(record.ucID);
      const BOOL added = files->AddFileRecordAsGiven(record);
      transaction.Commit();
      return added ? 1 : 0;
    }
    if (net == 0 && (reply.status == kStatusFileConflict || reply.status == kStatusNameExists)) {
      return UploadRequestConflict(*files, parent, L"UpLoadFileRequest", reply.status);
    }
    if (net != 0 || reply.status != kStatusOk) return UploadRequestFailed(L"UpLoadFileRequest", net, reply.status, size);
    if (size > 0) {
      dov_key = reply.dov_key;
      if (uploads) {
        UploadFileRecord record;
        record.strLocalPath = path;
        SetServerId(record.ucFileID, file_id);
        std::memcpy(record.ucParentID, parent.ucID, sizeof(record.ucParentID));
        record.ullFileVersion = version;
        std::memcpy(record.ucSHA, sha1, sizeof(sha1));
        std::memcpy(record.AucMD5, md5, sizeof(md5));
        record.ullLocalSize = size;
        record.strFileName = name;
        record.strDOVID = dov_key;
        record.ullLocalMTime = write_time;
        record.ullLocalCTime = creation_time;
        if (!uploads->AddUploadFileRecord(record)) uploads->SetUploadFileRecord(record, kAllColumns);
      }
      upLoadData_ = UploadDataFrom(reply, sha1, dov_key, upload_path);
    }
  }

  if (!already_complete && size > 0) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Start Upload");
    fileSize_ = size;
    // A continued upload goes on from what the server holds, not from the first byte.
    const int result =
        RunTransfer(resume ? &CFileSyncTask::StartContinuedUploadStep : &CFileSyncTask::StartUploadStep);
    PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CFileSyncTask::LocalAddFile"),
                     NewRunnableMethod(this, &CFileSyncTask::StopUploadStep));
    if (result == kUploadSucceeded && !cancelled()) {
      if (uploads) uploads->DelUploadFileRecord(path);
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Upload Succeess");
    } else {
      if (cancelled()) {
        LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Upload Cancelled");
      } else {
        LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Upload Failed : errorcode = %d", result);
      }
      UploadFileRecord kept;
      if (uploads && uploads->GetUploadFileRecord(path, kept)) {
        kept.ullHaveUploadedSize = uploadedSize_.load();
        uploads->SetUploadFileRecord(kept, kAllColumns);
      }
      DeleteCacheCopy();
      return 0;
    }
  }

  DeleteCacheCopy();
  // Sent from the file itself: the transfer read it while a writer may have been at work. What
  // went up is the file's content only when the file stayed as it was read; else it is not
  // committed, and the run fails so the file is read again.
  FileLook sent;
  if (read_by_transfer && size > 0 &&
      (!LookAtFile(path, &sent) || ChangedWhileRead(before, sent, size, size) || BeingWritten(path))) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s changed while it went up; it goes up once it is still",
               id(), path.c_str());
    return 0;
  }
  return CommitUpload(*files, parent, name, size, md5, sha1, creation_time, write_time, file_id, version, dov_key);
}

int CFileSyncTask::CommitUpload(IFileInfo& files, FileRecord& parent, const std::wstring& name, uint64_t size,
                                const uint8_t md5[16], const uint8_t sha1[20], uint64_t creation_time,
                                uint64_t write_time, uint32_t file_id, uint64_t version, const std::wstring& dov_key) {
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!remote) return 0;
  CUpLoadCommitReq request;
  request.parent_id = ServerId(parent.ucID);
  request.file_id = file_id;
  request.file_version = version;
  request.file_name = name;
  request.par_dir_version = parent.ullVersion;
  std::memcpy(request.md5, md5, 16);
  std::memcpy(request.sha1, sha1, 20);
  request.commit_type = 0;
  request.file_size = size;
  request.dov_key = dov_key;
  CUpLoadCommitResp reply;
  const uint8_t net = remote->CommitFile(&request, &reply);
  StoreExchange(net, reply.status);
  if (net == 0 && reply.status == kStatusOk) {
    FileRecord record = UploadedFileRecord(reply.file_id, reply.file_version, name, parent, localPath_, size, md5, sha1,
                                           creation_time, write_time);
    uint64_t folder_creation = 0, folder_access = 0, folder_write = 0;
    const bool folder_times = GetFileTimes(FilePath(FilePath(localPath_).DirName()), &folder_creation, &folder_access,
                                           &folder_write);
    {
      RecordTransaction transaction;
      files.DelFileRecord(record.ucID);
      if (!files.AddFileRecordAsGiven(record)) {
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld AddFileRecord failed!", id());
      }
      if (!reply.src_dir_need_update && folder_times) {
        parent.ullVersion = reply.par_dir_version;
        parent.ullLocalCTime = folder_creation;
        parent.ullLocalMTime = folder_write;
        if (!files.SetFileRecord(parent, kAllColumns)) {
          LogPrintfA(core_log::kLogModuleLumo, __FILE__, "TaskID %ld Set parent FileRecord failed!", static_cast<long>(id()));
        }
      }
      transaction.Commit();
    }
    if (reply.src_dir_need_update) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "TaskID %ld Need to sync with server", static_cast<long>(id()));
      CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
    } else if (!folder_times) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "TaskID %ld Get parent path FileTime failed!", static_cast<long>(id()));
      return 0;
    } else {
      // The folder's record holds the commit's version: the heartbeat that reports it needs no
      // change list.
      FollowOwnChange(reply.par_dir_version);
    }
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"AddLocalFile Success!!!");
    return 1;
  }
  if (net == 0 &&
      (reply.status == kStatusFileConflict || reply.status == kStatusNameExists || reply.status == kStatusNoSuchFile)) {
    LogConflict(L"UpLoadFileCommit", reply.status);
    return MoveAsideForTheServersCopy(files, parent);
  }
  MarkNoSpaceOn(reply.status, size);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld MUpLoadFileCommit failed! err:%d errcode = %d", id(), net,
             reply.status);
  if (net != 0) {
    // The reply was lost or unreadable: the commit may have been done. The folder's version 0
    // has the next change list list it, and the listing, not this guess, says what is there.
    parent.ullVersion = 0;
    files.SetFileRecordAsGiven(parent, kFileVersion);
  }
  return 0;
}
