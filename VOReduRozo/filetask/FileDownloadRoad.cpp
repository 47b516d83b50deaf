// The download road of the file task: one server change of a file applied to the sync folder
// (a local rename or move when the content is unchanged, else a download into the cache folder,
// checked, then moved into place).
#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <cstring>

#include "Util/CoreLog.h"
#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/ProtectedText.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/engine/ServerNamePath.h"
#include "VOReduRozo/filetask/DownloadPlacement.h"
#include "VOReduRozo/filetask/StillAsSynced.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/tasks/TaskLookups.h"
#include "VOReduRozo/watching/OwnPlacements.h"
#include "network/codec/ProtocolCodes.h"

namespace {

const wchar_t kEmptyMd5[] = L"d41d8cd98f00b204e9800998ecf8427e";
const wchar_t kEmptySha1[] = L"da39a3ee5e6b4b0d3255bfef95601890afd80709";

// A download of one block (the download engine's 1 MiB) or less keeps no record to resume from:
// started over it costs what a resume would, the download request being made either way, while
// the record cost as much as the download (its two secrets protected, a row written).
constexpr uint64_t kResumableAbove = 0x100000;

// A FILETIME as the 64-bit count of 100 ns the records keep.
uint64_t FileTime64(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

std::wstring HexOfValue(const void* value, size_t size) {
  return BytesToHexW(static_cast<const uint8_t*>(value), size);
}

bool SameDigest(const uint8_t* a, const uint8_t* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Stored resume values are secrets: protected in the table, plain in memory.
bool StoreDownloadRecord(IDownloadFileInfo& downloads, DownloadFileRecord record) {
  std::wstring url, cookie;
  if (!ProtectText(record.strURL, &url) || !ProtectText(record.strCookieValue, &cookie)) return false;
  record.strURL = url;
  record.strCookieValue = cookie;
  return downloads.AddDownloadFileRecord(record) || downloads.SetDownloadFileRecord(record, kAllColumns);
}

bool ReadDownloadRecord(IDownloadFileInfo& downloads, const std::wstring& path, DownloadFileRecord* record) {
  if (!downloads.GetDownloadFileRecord(path, *record)) return false;
  std::wstring url, cookie;
  if (!UnprotectText(record->strURL, &url) || !UnprotectText(record->strCookieValue, &cookie)) return false;
  record->strURL = url;
  record->strCookieValue = cookie;
  return true;
}

PlacementMoveCall g_mover = &MoveFileExW;

}  // namespace

void SetPlacementMoverForTesting(PlacementMoveCall mover) { g_mover = mover != nullptr ? mover : &MoveFileExW; }

int CFileSyncTask::FailFinal(const wchar_t* why, const std::wstring& what) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld server change refused: %s: %s", static_cast<long>(id()),
             why, what.c_str());
  finalFailure_ = 1;
  return 0;
}

int CFileSyncTask::WriteServerRecord(IFileInfo& files, const FileRecord& parent, const std::wstring& target,
                                     uint64_t version, bool read_disk, const WIN32_FILE_ATTRIBUTE_DATA* placed) {
  FileRecord record;
  record.strLocalPath = target;
  record.strParentPath = FilePath(parent.strParentPath).Append(parent.strServerName).value();
  record.strServerName = serverEntry_.name;
  SetServerId(record.ucID, serverEntry_.id);
  SetServerId(record.ucParentID, serverEntry_.parent_id);
  record.ullVersion = version;
  RecordTransaction transaction;
  files.DelFileRecord(record.ucID);
  BOOL added;
  if (read_disk) {
    added = files.AddFileRecord(record);
  } else {
    // What was checked against the server's entry, not a fresh read of the disk.
    uint64_t creation = 0, access = 0, write = 0;
    if (placed) {
      creation = FileTime64(placed->ftCreationTime);
      write = FileTime64(placed->ftLastWriteTime);
    } else {
      GetFileTimes(FilePath(target), &creation, &access, &write);
    }
    record.ullLocalCTime = creation;
    record.ullLocalMTime = write;
    record.ullLocalSize = serverEntry_.size;
    std::memcpy(record.AucMD5, serverEntry_.md5, sizeof(record.AucMD5));
    std::memcpy(record.ucSHA, serverEntry_.sha1, sizeof(record.ucSHA));
    added = files.AddFileRecordAsGiven(record);
  }
  IDownloadFileInfo* downloads = GetMainDatabase()->GetDownloadFileInfo();
  if (downloads) downloads->DelDownloadFileRecord(target);
  transaction.Commit();
  return added ? 1 : 0;
}

int CFileSyncTask::FollowServerName(const FileRecord& rec, const std::wstring& target) {
  const long task = id();
  if (ServerId(rec.ucParentID) != serverEntry_.parent_id) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Server Move File:%s-->%s\n", task,
               rec.strLocalPath.c_str(), target.c_str());
  } else {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Server Rename:%s-->%s\n", task, rec.strLocalPath.c_str(),
               target.c_str());
  }
  if (PathExists(FilePath(target)) && EqualsIgnoreCase(rec.strLocalPath, target) != 0 &&
      !RenameToConflictName(target, 0)) {
    return 0;
  }
  if (!MoveFileSimple(FilePath(rec.strLocalPath), FilePath(target))) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Move File Failed When Rename From Server !!! %s --> %s",
               rec.strLocalPath.c_str(), target.c_str());
    return 0;
  }
  return 1;
}

int CFileSyncTask::PlaceContent(IFileInfo& files, const std::wstring& sync_cache, const std::wstring& content,
                                const std::wstring& target, uint64_t size, WIN32_FILE_ATTRIBUTE_DATA* facts) {
  const long task = id();
  std::wstring source = content;
  if (!IsInsideSyncCacheFolder(sync_cache, content)) {
    // Downloaded into the engine's own folder, mostly on another volume: a rename cannot take it
    // into place, a copy straight to the user's name would show half a file.
    source = SyncCacheNameFor(sync_cache, target) + L"_placing";
    const bool brought =
        g_mover(content.c_str(), source.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != FALSE;
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld into the cache folder %d: %s --> %s", task,
               brought ? 1 : 0, content.c_str(), source.c_str());
    if (!brought) return 0;
    if (!GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, facts) ||
        ((uint64_t(facts->nFileSizeHigh) << 32) | facts->nFileSizeLow) != size) {
      DeleteFileW(source.c_str());
      return 0;
    }
  }
  std::wstring replaced;
  if (!MakeRoomAt(files, target, RoomPolicy::kReplaceOwnUnchangedCopy, serverEntry_.id, std::wstring(), &replaced)) {
    return 0;
  }
  // The watch reports the placed file as added: as long as it is as placed (the rename keeps its
  // size and last-write time), that is this engine's write, and no task reads it again.
  OwnPlacements::Instance().Remember(target, size, FileTime64(facts->ftLastWriteTime));
  // One rename within the sync folder's volume, never over a file: a save that landed at the place
  // since it was cleared moves aside as well.
  bool placed = g_mover(source.c_str(), target.c_str(), 0) != FALSE;
  if (!placed && PathExists(FilePath(target)) && RenameToConflictName(target, 0)) {
    placed = g_mover(source.c_str(), target.c_str(), 0) != FALSE;
  }
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld CopyFile Return %d: %s --> %s", task, placed ? 1 : 0,
             source.c_str(), target.c_str());
  if (!placed) {
    // The copy that was to be replaced goes back, unless the place was taken meanwhile.
    if (!replaced.empty()) g_mover(replaced.c_str(), target.c_str(), 0);
    return 0;
  }
  if (!replaced.empty() && !DeleteFileW(replaced.c_str())) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the replaced copy stays as %s", task, replaced.c_str());
  }
  return 1;
}

int CFileSyncTask::NoSuchFileAnswered(const std::wstring& target) {
  // The answer alone does not say the file is gone: a fault, or a change made on the server since
  // the listing, answers the same. The folder's next listing says which; until then the copy
  // here and its record stay as they are, and the task fails so the folder is listed again.
  LogPrintfW(__FILE__, core_log::kLogModuleLumo,
             L"TaskID %ld the server answered 'no such file' for %s; left as it is until the folder is listed again",
             static_cast<long>(id()), target.c_str());
  return 0;
}

int CFileSyncTask::RemoteMessageHander() {
  const long task = id();
  const DiskNetWork::CFileResultSet& entry = serverEntry_;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld RemoteMessageHander FileName=%s\n", task,
             entry.name.c_str());
  if (entry.is_dir) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Error! RemoteMessageHander File is directory %s\n",
               task, entry.name.c_str());
    return 0;
  }
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  IDiskRemote* remote = GetEngineRemoteInterface();
  if (!files || !remote) return 0;
  uint8_t parent_id[4], file_id[4];
  SetServerId(parent_id, entry.parent_id);
  SetServerId(file_id, entry.id);
  FileRecord parent;
  if (!files->GetFileRecord(parent_id, parent)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Get Parent FileRecord failed! \n", task);
    return 0;
  }
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  std::wstring target, why;
  if (!JoinServerName(root, parent.strLocalPath, entry.name, &target, &why)) return FailFinal(why.c_str(), entry.name);

  FileRecord rec;
  const bool known = files->GetFileRecord(file_id, rec) != FALSE;
  // Names that land on one local path (letter case, or what Windows strips) are twins: the later
  // one lives under a conflict name, so one local path never has two records.
  FileRecord twin;
  if (files->GetFileRecordByPath(target, twin) && ServerId(twin.ucID) != entry.id &&
      !(known && EqualsIgnoreCase(rec.strLocalPath, target) == 0)) {
    if (known && EqualsIgnoreCase(FilePath(rec.strLocalPath).DirName().value(), FilePath(target).DirName().value()) == 0) {
      target = rec.strLocalPath;  // it already has its own name here
    } else {
      std::wstring free_path;
      // No run would find one free: final, as for a name this folder cannot hold.
      if (!FreeTwinPath(*files, target, &free_path)) return FailFinal(L"no conflict name is free", target);
      target = free_path;
    }
  }
  reportPathOverride_ = target;
  OnProgressAsync(Report(kProgressStarted));

  if (!known) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Local doesn't have this file! \n", task);
    uint64_t size = 0;
    uint8_t md5[16], sha1[20];
    if (PathExists(FilePath(target)) && FileHash(target, &size, md5, sha1)) {
      if (SameDigest(md5, entry.md5, 16)) {
        LogPrintfA(core_log::kLogModuleLumo, __FILE__, "文件已经存在，直接返回！");
        return WriteServerRecord(*files, parent, target, entry.version, true);
      }
      if (!RenameToConflictName(target, 0)) return 0;
    }
  } else {
    if (!FileStillAsSynced(rec, rec.strLocalPath)) {
      if (PathExists(FilePath(rec.strLocalPath)) && !RenameToConflictName(rec.strLocalPath, 0)) return 0;
    } else {
      // A rename or move comes first, whatever the content: the synced copy then sits where the
      // server has the file, and a new content replaces it there as any server edit replaces an
      // unchanged copy. A new content downloaded to the new name alone would leave the old copy
      // behind under its old name, with no record.
      const bool renamed = rec.strServerName != entry.name || EqualsIgnoreCase(rec.strLocalPath, target) != 0;
      const bool same_content = SameDigest(rec.AucMD5, entry.md5, 16);
      if (renamed && !FollowServerName(rec, target)) return 0;
      if (renamed || same_content) {
        rec.strServerName = entry.name;
        rec.strLocalPath = target;
        rec.strParentPath = FilePath(parent.strParentPath).Append(parent.strServerName).value();
        std::memcpy(rec.ucParentID, parent_id, sizeof(parent_id));
        uint32_t columns = kFileServerName | kFileLocalPath | kFileParentPath | kFileParentID;
        // The version moves with the content only: a download that fails is tried again.
        if (same_content) {
          rec.ullVersion = entry.version;
          columns |= kFileVersion;
        }
        if (!files->SetFileRecordAsGiven(rec, columns)) return 0;
        if (same_content) return 1;
      }
    }
  }
  if (EqualsIgnoreCase(BytesToHexW(entry.md5, 16), kEmptyMd5) == 0 &&
      EqualsIgnoreCase(BytesToHexW(entry.sha1, 20), kEmptySha1) == 0) {
    // Made in the cache folder and placed as a download is: the place may hold a copy to replace.
    const std::wstring sync_cache = SyncCacheFolderOf(root);
    if (!EnsureSyncCacheFolder(sync_cache)) return 0;
    const std::wstring empty = SyncCacheNameFor(sync_cache, target) + L"_empty";
    HANDLE file = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    WIN32_FILE_ATTRIBUTE_DATA facts = {};
    if (!GetFileAttributesExW(empty.c_str(), GetFileExInfoStandard, &facts) ||
        !PlaceContent(*files, sync_cache, empty, target, 0, &facts)) {
      DeleteFileW(empty.c_str());
      return 0;
    }
    return WriteServerRecord(*files, parent, target, entry.version, false, &facts);
  }

  DiskNetWork::CDownLoadReq request;
  request.file_id = entry.id;
  request.file_name = entry.name;
  request.par_dir_version = parent.ullVersion;
  request.parent_id = ServerId(parent.ucID);
  DiskNetWork::CDownLoadResp reply;
  const uint8_t net = remote->DownLoad(&request, &reply);
  StoreExchange(net, reply.status);
  if (net == 0 && reply.status == DiskNetWork::ERR_NOT_EXIST_FILE_ID) {
    return NoSuchFileAnswered(target);
  }
  if (net != 0 || reply.status != 0) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld MDownLoadFileStart failed! \n", task);
    return 0;
  }

  // In the sync folder's cache folder, unless the transfer engines could not take its path.
  const std::wstring cache_folder = DownloadCacheFolderFor(root, GetAppDataFolder());
  if (cache_folder.empty()) {
    // The sync folder went away (or cannot be written): nothing comes down until it is back.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld no cache folder: %s", task,
               SyncCacheFolderOf(root).c_str());
    return 0;
  }
  const std::wstring cache_path = SyncCacheNameFor(cache_folder, target) + L"_" +
                                  HexOfValue(&parent.ullVersion, 8) + HexOfValue(&reply.file_version, 8) +
                                  HexOfValue(&reply.par_dir_version, 8) + HexOfValue(&entry.id, 4) +
                                  HexOfValue(parent.ucID, 4);

  DownloadFileRecord fresh;
  fresh.strLocalPath = target;
  SetServerId(fresh.ucFileID, entry.id);
  std::memcpy(fresh.ucParentID, parent.ucID, 4);
  fresh.ullParentVersion = parent.ullVersion;
  fresh.strFileName = entry.name;
  fresh.ullServerFileVersion = reply.file_version;
  fresh.ullServerParentVersion = reply.par_dir_version;
  fresh.strURL = BytesToHexW(reply.download_url, reply.download_url_length);
  fresh.strCookieName = reply.download_cookie_name;
  fresh.strCookieValue = reply.download_cookie;
  fresh.strServerAddr = reply.download_server_addr;
  fresh.usServerPort = reply.download_server_port;

  IDownloadFileInfo* downloads = GetMainDatabase()->GetDownloadFileInfo();
  DownloadFileRecord stored;
  bool resume = false;
  if (downloads && ReadDownloadRecord(*downloads, target, &stored)) {
    resume = SameDigest(stored.ucFileID, fresh.ucFileID, 4) && SameDigest(stored.ucParentID, fresh.ucParentID, 4) &&
             stored.ullParentVersion == fresh.ullParentVersion &&
             stored.ullServerFileVersion == fresh.ullServerFileVersion &&
             stored.ullServerParentVersion == fresh.ullServerParentVersion;
    if (!resume) downloads->DelDownloadFileRecord(target);
  }
  const bool resumable = entry.size > kResumableAbove;
  if (downloads && !resume && resumable) StoreDownloadRecord(*downloads, fresh);
  const DownloadFileRecord& use = resume ? stored : fresh;

  for (int attempt = 0;; ++attempt) {
    downTask_ = DownTask();
    downTask_.localPath = cache_path;
    downTask_.url = L"http://" + use.strServerAddr + L"/dov_handler/" + use.strURL + L"/" + PercentEncodeName(entry.name);
    downTask_.cookie = use.strCookieName + L"=" + use.strCookieValue;
    downTask_.sha1Hex = BytesToHexW(entry.sha1, 20);
    downTask_.fileSize = entry.size;
    fileSize_ = entry.size;
    // The key and the cookie are secrets: only the address, the name and the cookie's name.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Download Url:http://%s/dov_handler/.../%s  Cookie:%s",
               task, use.strServerAddr.c_str(), entry.name.c_str(), use.strCookieName.c_str());
    {
      std::lock_guard<std::mutex> hold(reportedPathLock_);
      reportedPath_.clear();
      reportedDigest_ = false;
    }
    const int result = RunTransfer(&CFileSyncTask::StartDownloadStep);
    PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CFileSyncTask::RemoteMessageHander"),
                     NewRunnableMethod(this, &CFileSyncTask::StopDownloadStep));
    if (result == kDownloadSucceeded && !cancelled()) break;
    if (cancelled()) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Download Cancelled");
      return 0;
    }
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Download Failed : errorcode = %d", result);
    if (!(resume && attempt == 0)) return 0;
    // A resume that failed starts over with this reply's values.
    if (!SDDeleteFile(FilePath(cache_path))) SDDeleteFileAfterReboot(FilePath(cache_path));
    if (downloads) {
      downloads->DelDownloadFileRecord(target);
      if (resumable) StoreDownloadRecord(*downloads, fresh);
    }
    resume = false;
    stored = fresh;
  }

  // The content is taken from the cache path, or from a reported path only inside the cache.
  std::wstring source = cache_path;
  bool digest_reported = false;
  uint64_t size = 0;
  uint8_t md5[16], sha1[20];
  {
    std::lock_guard<std::mutex> hold(reportedPathLock_);
    if (!reportedPath_.empty() && IsInsideSyncCacheFolder(cache_folder, reportedPath_)) source = reportedPath_;
    // The downloader's digest is of the bytes it wrote to the path it was given: it stands for
    // the file there, which nothing else writes, and spares reading it all again.
    digest_reported = reportedDigest_ && EqualsIgnoreCase(source, cache_path) == 0;
    if (digest_reported) {
      size = reportedSize_;
      std::memcpy(sha1, reportedSha1_, sizeof(sha1));
    }
  }
  // Attributes, length and times in one look that opens nothing: each open, size or time read
  // is a few round trips to the Wine server, for every file of a first sync.
  WIN32_FILE_ATTRIBUTE_DATA facts = {};
  const bool found = GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &facts) != FALSE;
  const uint64_t on_disk = (uint64_t(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  const bool content_read = digest_reported ? found && on_disk == size : FileHash(source, &size, md5, sha1) != 0;
  if (!found || (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !content_read ||
      size != entry.size || !SameDigest(sha1, entry.sha1, 20)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld downloaded content does not match the server's entry",
               task);
    if (!SDDeleteFile(FilePath(source))) SDDeleteFileAfterReboot(FilePath(source));
    if (downloads) downloads->DelDownloadFileRecord(target);
    return 0;
  }
  if (!PlaceContent(*files, SyncCacheFolderOf(root), source, target, size, &facts)) return 0;
  // The record takes the listed entry's version, not the reply's: what was placed is the listed
  // entry (its name, its place, its digests). A reply newer than the listing means the server
  // changed the file since (a rename or a move keeps the content the digests checked); recorded
  // at the reply's version, the next listing would find the file up to date and never bring the
  // change here, leaving the copy under a name the server no longer has.
  // Without its record the placed file is unknown here: the run fails, and the next one finds
  // this very content in place and only records it.
  return WriteServerRecord(*files, parent, target, entry.version, false, &facts);
}
