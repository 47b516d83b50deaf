#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/watching/DiskEvent.h"
#include "network/client/RemoteInterface.h"
#include "transfer/IDiskTransferMgr.h"

struct FileRecord;
class IFileInfo;

// The task of kind 3: one change of one file carried through to the end. A local change (added,
// modified, removed, renamed, moved) becomes server requests and, for contents, an upload; a
// server change (event 64) becomes a local rename, move or download.
//
// Threads: made and merged on SYNC_MGR_THREAD; its body (the roads) runs on LUMO_FILE_THREAD and
// blocks on the transfer event; every call into LumoTransfer runs on LUMO_NET_THREAD as a posted
// step holding a reference; LumoTransfer's threads call the two callback bases, which only store
// values, set the event or post progress.
class CFileSyncTask : public CSyncTask, public CFileDownCallback, public CFileUploadCallback {
 public:
  // Transfer states.
  enum TransferState : LONG {
    kTransferIdle = 1,
    kTransferUploading = 2,
    kTransferDownloading = 3,
    kTransferEnded = 4,
  };
  // The transfer result that marks a failed start or resume (and a lost transfer engine).
  static constexpr int kTransferStartFailed = 1;
  static constexpr int kUploadSucceeded = 6;
  static constexpr int kDownloadSucceeded = 2;

  // A local event (types 1, 2, 4, 8, 16).
  explicit CFileSyncTask(const DiskEvent& event);
  // A server change of one file (event 64).
  explicit CFileSyncTask(const DiskNetWork::CFileResultSet& entry);

  uint32_t GetEventType() override { return eventType_; }
  void NotifyStart() override;
  bool IsSameTask(CSyncTask* other) override;
  HRESULT Cancel() override;
  HRESULT Pause() override;
  HRESULT Continue() override;

  const std::wstring& localPath() const { return localPath_; }
  const std::wstring& otherPath() const { return otherPath_; }
  uint16_t lastStatus() const { return lastStatus_; }
  uint16_t lastNetResult() const { return lastNetResult_; }
  bool skipped() const { return skipFlag_ != 0; }
  bool outOfSpace() const { return spaceFlag_ != 0; }
  // The last run failed in a way no retry can mend (a refused server name).
  bool finalFailure() const { return finalFailure_ != 0; }

  // The roads; each returns 1 done (final), 0 failed (may be re-run), or a conflict rename's
  // result. Thread 2; public so tests can drive one road at a time.
  int LocalAddFile(uint32_t creation);
  int LocalDeleteFile();
  int LocalMoveFile();
  int LocalChangeFileName();
  int RemoteMessageHander();

  // LumoTransfer's calls (its threads).
  void OnUploadComplete(int error, int serviceError, uint64_t total, uint64_t done) override;
  void OnUploadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) override;
  void OnDownloadComplete(int result) override;
  void OnDownloadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) override;
  void OnDownloadFileSize(uint64_t size) override;
  void OnDownloadFilePath(const std::wstring& path) override;
  void OnDownloadDigest(uint64_t size, const uint8_t* sha1) override;

 protected:
  ~CFileSyncTask() override;

  void RunInternal() override;
  void ReRunInternal() override;

 private:
  int Dispatch();
  SyncProgressData Report(uint32_t status) const;
  // Reports the start (status 1) once the task knows its path.
  void ReportStarted();

  // Transfer steps (thread 3).
  void StartUploadStep();
  // The start of an upload that continues one the server holds part of (a continue request
  // answered 0): ResumeUpload, so the engine asks the server what it holds and sends from there.
  void StartContinuedUploadStep();
  void BeginUpload(bool continued);
  // StartUpload, or ResumeUpload with the extra value 0, of the task's upload data; 0 when the
  // transfer manager took it.
  int CallUploadStart(bool resume);
  void StartDownloadStep();
  void StopUploadStep();
  void StopDownloadStep();
  void PauseTransferStep();
  // Resumes the transfer the pause step stopped, while the body still waits for it.
  void ResumeTransferStep();
  // A start step's first act: a pause of an earlier transfer of this task is nothing to resume.
  void ForgetPausedTransfer();
  void FailStart(const char* line);
  // Posts the start step and waits until the transfer ends, fails to start, the task is
  // cancelled or the transfer engine goes away. Returns the transfer result.
  int RunTransfer(void (CFileSyncTask::*start)());
  // A progress call of LumoTransfer: wakes the body of a cancelled task, else posts the figures
  // while the transfer is in state `running`. LumoTransfer's threads.
  void PostTransferProgress(LONG running, uint32_t status, uint64_t total, uint64_t done, uint32_t bytesPerSecond);

  // Download road helpers.
  int FailFinal(const wchar_t* why, const std::wstring& what);
  // Without `read_disk` the record takes the server entry's size and digests, and the times of
  // `placed` (as read before the content took its name: a rename keeps them) or, without it, of
  // the file at `target`.
  int WriteServerRecord(IFileInfo& files, const FileRecord& parent, const std::wstring& target, uint64_t version,
                        bool read_disk, const WIN32_FILE_ATTRIBUTE_DATA* placed = nullptr);
  // The server renamed or moved the synced, unchanged file at `rec`'s place: it moves to
  // `target`, and a file there that is not this one moves to a conflict name first. The caller
  // writes the record. 0 when the move fails: the file stays where `rec` says.
  int FollowServerName(const FileRecord& rec, const std::wstring& target);
  // Puts the checked `content` (`size` bytes; `facts` its look, renewed when it is copied) at
  // `target` (DownloadPlacement.h): brought into the sync folder's cache folder `sync_cache` first
  // when it lies elsewhere, then renamed into place once what stood there moved aside. 1 when placed.
  int PlaceContent(IFileInfo& files, const std::wstring& sync_cache, const std::wstring& content,
                   const std::wstring& target, uint64_t size, WIN32_FILE_ATTRIBUTE_DATA* facts);
  // The download was answered "no such file". Returns 0 (a failure, not a final one) and changes
  // nothing here: the parent folder's version stays unrecorded, so its next listing decides
  // (a file it no longer names goes as a server delete, one it names comes down).
  int NoSuchFileAnswered(const std::wstring& target);

  // Logs "TaskID %ld <request> ERR_FILE_CONFLICT! ErrorCode : 0 - <status>".
  void LogConflict(const wchar_t* request, uint16_t status);

  // Local delete and move helpers.
  static constexpr int kGoOn = -1;
  // Their opening: logs "TaskID %ld <operation> %s" and finds the record store, the remote and
  // the local path's record. Returns kGoOn, or the road's result: 0 without a record store or
  // remote; 1 with the skip flag when there is nothing to change on the server: the file has no
  // record (it never reached the server) or the recorded file is still in its place. A move's
  // file at its new path is then uploaded as a new file (ChangeToAdd).
  int OpenRecordedFile(const wchar_t* operation, IFileInfo** files, DiskNetWork::IRemoteInterface** remote,
                       FileRecord* rec);
  // Renames the synced file of `rec` in the server folder `parent` to the name of the event's new
  // path, where it stands here; its record and the folder's follow. A conflict moves the file aside.
  int RenameFileOnServer(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, FileRecord& rec, FileRecord& parent);
  // Whether the server's listing of `folder` names the file of `rec` (by id) with the content
  // synced; `entry` is its entry there. False when it does not, or the listing failed.
  bool ServerHoldsFileIn(DiskNetWork::IRemoteInterface& remote, const FileRecord& rec, const FileRecord& folder,
                         DiskNetWork::CFileResultSet* entry);
  // Hands the event's new path to the task manager as an added file; 1 with the skip flag.
  int ChangeToAdd();
  // After a rename or move reached the server: the file at the new path goes to the task manager
  // as modified when it differs from `moved`, its record.
  void SendEditMadeAroundTheMove(const FileRecord& moved);
  // True (logged) when the recorded file is still at the event's old path, unchanged: the event
  // names another file at its new path. A change of letter case only is never that.
  bool StillInPlace(const FileRecord& rec);

  // Upload road helpers.
  // Drops this run's copy of the content being uploaded: the cache file or the bytes in memory.
  void DeleteCacheCopy();
  // Status 218 (no space) sets the space flag with the file's size (MarkNoSpace).
  void MarkNoSpaceOn(uint16_t status, uint64_t size);
  // A space refusal: final (the space flag, with the file's size), except for a file whose server
  // copy this engine removed (RemovedServerCopies.h), which fails like any other failure.
  void MarkNoSpace(uint64_t size);
  // The endings of an upload (168) or continue (170) request named `request` in the log: a
  // conflict moves the local file aside (MoveAsideForTheServersCopy); a failure returns 0. Both
  // delete the cache copy.
  int UploadRequestConflict(IFileInfo& files, FileRecord& parent, const wchar_t* request, uint16_t status);
  // The server refused the file: it moves aside under a conflict name (the watch's report of that
  // rename sends it up as new). A synced file's record goes, and its folder (`parent`) gets version
  // 0 and is listed again, so the server's copy comes back under the old name; an upload record of
  // the path goes too. 1 once moved aside. A file without a record that has a conflict name
  // already is not moved: 0, so it goes up again.
  int MoveAsideForTheServersCopy(IFileInfo& files, FileRecord& parent);
  // The same for a refused local rename or move: the file, now at `moved`, goes aside; the record
  // of `recorded` (its synced place, in the folder `parent`) and that path's upload record go, and
  // `parent` is listed again.
  int MoveAsideForTheServersCopy(IFileInfo& files, FileRecord& parent, const std::wstring& moved,
                                 const std::wstring& recorded);
  // Pushes the listing of `folder` that the move aside asks for (CFolderSyncTask::NewAskedListing)
  // to the task manager; it records `version` when done.
  void ListFolderAgain(const FileRecord& folder, uint64_t version);
  int UploadRequestFailed(const wchar_t* request, uint8_t net, uint16_t status, uint64_t size);
  void StoreExchange(uint8_t net, uint16_t status);
  int CommitUpload(IFileInfo& files, FileRecord& parent, const std::wstring& name, uint64_t size,
                   const uint8_t md5[16], const uint8_t sha1[20], uint64_t creation, uint64_t last_write,
                   uint32_t file_id, uint64_t version, const std::wstring& dov_key);

  uint32_t eventType_;
  std::wstring localPath_;
  std::wstring otherPath_;
  DiskNetWork::CFileResultSet serverEntry_;
  HANDLE transferEvent_;
  volatile LONG transferResult_ = 0;
  volatile LONG transferState_ = kTransferIdle;
  DownTask downTask_;
  UpLoadData upLoadData_;
  uint64_t fileSize_ = 0;
  std::atomic<uint64_t> uploadedSize_{0};
  std::mutex reportedPathLock_;
  std::wstring reportedPath_;  // from the downloader; used only inside the cache folder
  // What the downloader reported of the bytes it wrote to the task's path (OnDownloadDigest),
  // under reportedPathLock_; cleared before each download.
  bool reportedDigest_ = false;
  uint64_t reportedSize_ = 0;
  uint8_t reportedSha1_[20] = {};
  volatile LONG downloadPaused_ = 0;
  volatile LONG uploadPaused_ = 0;
  uint16_t lastStatus_ = 0;
  uint16_t lastNetResult_ = 0;
  std::wstring cachePath_;      // this run's cache copy of the file being uploaded
  // Or, for a small file, the content itself as read once: what the digests cover and what goes
  // up. Set and dropped by the body, read by the start steps on thread 3: std::atomic_load/store.
  std::shared_ptr<const std::vector<uint8_t>> uploadBody_;
  std::wstring reportPathOverride_;  // the download target, once known
  uint8_t finalFailure_ = 0;
  // Timing of the last transfer, for the statistics record.
  uint32_t timingStarted_ = 0;
  uint32_t timingSize_ = 0;
  uint32_t timingElapsed_ = 0;
  int timingResult_ = 0;
};
