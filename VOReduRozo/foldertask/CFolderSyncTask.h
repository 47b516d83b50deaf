#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozo/foldertask/ChangeListPlaces.h"
#include "VOReduRozo/watching/DiskEvent.h"
#include "VOReduRozo/tasks/TaskObserver.h"
#include "network/client/RemoteInterface.h"
#include "services/report/ReportRecords.h"

struct FileRecord;
class IFileInfo;

// The name a listing request gives `folder`: the root is listed under the account's number.
std::wstring ListingNameOf(const FileRecord& folder);
// Asks the server for the listing of the recorded `folder` (its id, listing name and version).
// False when the exchange or the server failed.
bool ListServerFolder(DiskNetWork::IRemoteInterface& remote, const FileRecord& folder,
                      DiskNetWork::CGetListResp* listing);

// The task of kind 2: one directory brought into step.
// - A local directory event (1 added, 2 removed, 4 renamed, 16 moved) becomes one directory
//   request to the server, after which the records are brought in line with the reply.
// - A server change (64, from the change list or from the listing of the parent folder) makes
//   the directory exist locally at the place the server names, lists it on the server, compares
//   the listing with the records and the disk, and spawns one child task per difference (file
//   tasks and folder tasks for new sub-directories). The task is the observer of its children
//   and finishes when the last has finished; a re-run pushes only the children that failed.
//
// Threads: made on SYNC_MGR_THREAD (or on LUMO_FILE_THREAD by a parent folder's listing);
// RunInternal, the directory operations and UpdateDirectoryRecord run on LUMO_FILE_THREAD; the
// three child lists are touched only on SYNC_MGR_THREAD, so thread 2 posts the steps that change
// them. Each list entry holds one reference on its child; the task removes itself as the
// child's observer whenever it lets a child go.
class CFolderSyncTask : public CSyncTask, public TaskObserver {
 public:
  // `entry` is the server's view of the directory (server changes); null for local events.
  CFolderSyncTask(const DiskEvent& event, const DiskNetWork::CFileResultSet* entry);

  // The listing a task asks for once it changed what `folder` holds here (an upload the server
  // refused moved its file aside: the server's copy is to come back under the file's name). A
  // server change made from the folder's record, which lists the folder whatever version the
  // record holds by the time it runs: a listing of the folder that was under way when the file
  // moved aside records its own version as it ends, and what it listed predates the change. Once
  // applied it records `version` (never above what the server had: a later change list lists the
  // folder again; 1 for 0, which would read as up to date). The caller owns the first reference.
  static CFolderSyncTask* NewAskedListing(const FileRecord& folder, uint64_t version);

  // The change list this server change belongs to: where the entries its listing no longer names
  // are now. Set before the task is queued; the task hands it on to the folder tasks it spawns.
  void SharePlaces(SharedChangeListPlaces places) { places_ = std::move(places); }

  uint32_t GetEventType() override { return event_.type; }
  void NotifyStart() override;
  // Thread 1: a child's finish report.
  HRESULT OnTaskFinished(CSyncTask* child, const SyncProgressData& report) override;

  // What RemoteMessageHander returns when the entry would move or rename the folder but the server
  // changed the folder after the entry was listed: its name and place may be older than the
  // folder's (a local rename done since), and the next change list brings the current ones.
  // Nothing was changed.
  static constexpr int kEntryOutdated = 3;

  // The steps, on thread 2; public so tests can drive one at a time. Each returns non-zero on
  // success (also when there was nothing to do: skipped() then holds) and 0 on failure.
  int LocalCreateDir();
  int LocalDeleteDir();
  int LocalRenameDir();
  int LocalMoveDir();
  int RemoteMessageHander();
  int HanderDirectorySelf();
  // The directory's listing (command 164); fails on a transport error or a status other than 0.
  int QueryChangeList(DiskNetWork::CGetListResp* listing);
  // The listing against the records and the disk: local effects at once, one child per
  // difference handed to thread 1.
  int QueueFileSyncTask(const DiskNetWork::CGetListResp& listing);
  // Shows a server entry of `folder` whose name this folder cannot hold as failed (a finish
  // report, result failed), once per listing.
  void ShowRefusedName(const std::wstring& folder, const std::wstring& name);
  int UpdateDirectoryRecord();

  const DiskEvent& event() const { return event_; }
  const DiskNetWork::CFileResultSet& entry() const { return entry_; }
  uint16_t errorType() const { return errorType_; }
  uint16_t errorCode() const { return errorCode_; }
  bool skipped() const { return skipped_ != 0; }
  const std::wstring& reportPath() const { return reportPath_; }
  // Thread 1.
  size_t pendingCount() const { return pending_.size(); }
  size_t failedCount() const { return failed_.size(); }
  size_t succeededCount() const { return succeeded_; }

 protected:
  ~CFolderSyncTask() override;

  void RunInternal() override;
  void ReRunInternal() override;

 private:
  using ChildList = std::list<scoped_refptr<CSyncTask>>;

  // The run's single end report, then the statistics record.
  void Finish(uint32_t result, uint32_t detail);
  void ReportStarted(const std::wstring& path);
  int RunLocalOperation();
  bool IsAccountRoot() const;
  void StoreExchange(uint8_t net, uint16_t status);
  void AskForFullSync();
  // A folder the server does not know yet appeared at `path` (made and then renamed or moved
  // before its own task ran, or moved aside under a conflict name): it and everything beneath it
  // are handed to the task manager as added, the folder first. Sets the skip flag; returns 1.
  int AddNewTreeAt(const std::wstring& path);
  // Hands the folder at `path`, which has no record, and everything beneath it to the task
  // manager as added, the folder first.
  void SendUpAsNew(const std::wstring& path);
  // After a synced folder's rename or move reached the server: what differs from the records at
  // its new place goes to the task manager, as offline change detection finds it.
  void SendChangesMadeAroundTheMove(const std::wstring& path);
  // A synced folder whose local rename or move reached the server but not the records (the engine
  // stopped in between): `row`'s recorded place is gone, and the server names the folder `name` in
  // `parent`, which is `target` here, where a folder without a record stands. That folder is the
  // synced one: the records follow it there (nothing moves on disk; the folder's version becomes
  // 0, so its next listing compares what the server holds) and what it holds that differs from
  // them is sent up. False, with nothing changed, when `target` is not such a folder.
  bool AdoptFolderRenamedHere(IFileInfo& files, FileRecord& row, const FileRecord& parent, const std::wstring& name,
                              const std::wstring& target);
  // Whether the server's listing of `folder` names the folder of `row` (by id); `name` is its name
  // there. False when it does not, or the listing failed.
  bool ServerHoldsFolderIn(DiskNetWork::IRemoteInterface& remote, const FileRecord& row, const FileRecord& folder,
                           std::wstring* name);
  // Renames the synced folder of `row` in the server folder `parent` to the name of `new_path`, where
  // it stands here; the records follow. 1 done, 0 failed.
  int RenameDirOnServer(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, FileRecord& row,
                        FileRecord& parent, const std::wstring& new_path);
  // The server's tree beneath a synced folder about to be deleted, as listed just before.
  struct ServerTreeNode {
    DiskNetWork::CFileResultSet entry;
    uint64_t listedVersion = 0;  // a folder's, from its own listing
    bool seen = false;           // recorded here (a file at the version recorded)
    bool keeps = false;          // it, or something beneath it, was never seen here
    std::vector<ServerTreeNode> children;
  };
  // Lists the folder of `node` (recorded under `id`) and, below it, every folder seen here. False
  // when a listing failed.
  bool ListServerTree(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, const uint8_t id[kRecordIdSize],
                      ServerTreeNode* node);
  // The delete of `row`'s folder when the server's `tree` holds entries never seen here: every seen
  // file, and every seen folder that holds nothing new, is deleted on its own; the tree's records
  // go and `parent` is listed again, so what stays comes back here. Returns 1.
  int DeleteSeenEntries(IFileInfo& files, DiskNetWork::IRemoteInterface& remote, const FileRecord& row,
                        const FileRecord& parent, const ServerTreeNode& tree);
  // Writes the parent's new version (a failed write is only logged).
  void StoreParentVersion(IFileInfo& files, FileRecord& parent, uint64_t version);

  // Server-change helpers (thread 2).
  int MoveDirectoryInPlace(IFileInfo& files, FileRecord& row, const FileRecord& new_parent, const std::wstring& target);
  // True when the folder has a record, and the entry names another parent or name for it.
  bool EntryMovesTheFolder(IFileInfo& files);
  int CreateDirectoryHere(IFileInfo& files);
  int ServerDeletedDirectory(IFileInfo& files, const FileRecord& row);
  // The listing failed: 0, and nothing here changes. "No such directory" included: the parent's
  // next listing says whether the folder is gone.
  int ListingFailed();
  // A synced file that the server moved into this folder: moved here on disk too (or, when it is
  // gone from disk, fetched anew); a child task follows when its content changed.
  int ServerMovedFileHere(IFileInfo& files, const FileRecord& self, FileRecord row,
                          const DiskNetWork::CFileResultSet& entry, std::vector<CSyncTask*>* new_files);
  // Hands a new child to thread 1 to be adopted (the posted step holds the first reference).
  void AdoptChildAsync(CSyncTask* child);

  // Thread 1 steps.
  void CleanUpChildren();
  void AdoptChild(scoped_refptr<CSyncTask> child);
  void LaunchChildren();
  void OnAfterRunRemoteChangeUI();
  void ReRunFailedChildren();
  void LetGo(ChildList& list, CSyncTask* only);

  // Thread 2: the end of a server change once its children are done.
  void FinishAfterChildren(uint32_t code);

  DiskEvent event_;
  DiskNetWork::CFileResultSet entry_;
  // The entry's id and parent id as the records hold them.
  uint8_t entryId_[kRecordIdSize] = {};
  uint8_t entryParentId_[kRecordIdSize] = {};
  // NewAskedListing's: the folder is listed even when its record is at or past the entry's version.
  bool askedListing_ = false;
  // Null outside a change list: what the listing no longer names is deleted here.
  SharedChangeListPlaces places_;
  ChildList pending_;
  // Only counted: a child that succeeded is let go at once, so a listing of thousands of files
  // does not keep every finished file task until the last one is done.
  size_t succeeded_ = 0;
  ChildList failed_;
  uint16_t errorType_ = 0;
  uint16_t errorCode_ = 0;
  std::wstring reportPath_;
  DWORD startTick_ = 0;
  LONG skipped_ = 0;
  // Set on thread 2 when the listing could not be applied in full (a local delete or move that
  // failed): the directory's version is then not recorded, so the next change list returns to it.
  LONG incomplete_ = 0;
  SyncStatRecord stats_;
};
