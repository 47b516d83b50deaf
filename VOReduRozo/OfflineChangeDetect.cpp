/*
 * Walks the sync folder breadth-first and compares each listed entry with the file records,
 * reporting additions, changes and removals to a sink. DetectOfflineChanges takes the record
 * store, the sink and a folder lister as parameters. RunOfflineChangeDetection supplies the main
 * database and a sink that forwards each report to the task-manager proxy. Each folder's children
 * are fetched once by the folder's own record id and matched by path, ignoring case. A child
 * missing from the listing is reported removed, and the cache folder is skipped wherever it
 * appears.
 */
#include "VOReduRozo/OfflineChangeDetect.h"

#include <deque>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/StillAsSynced.h"

namespace {

// Forwards each report unchanged to the task-manager proxy singleton; it holds no state, so one
// made on the stack per run does the job.
class ProxySink : public OfflineChangeSink {
 public:
  void OnFileModified(const std::wstring& path) override { CTaskMgrProxy::GetInstance()->OnFileModified(path); }
  void OnFileAdded(const std::wstring& path) override { CTaskMgrProxy::GetInstance()->OnFileAdded(path); }
  void OnDirAdded(const std::wstring& path) override { CTaskMgrProxy::GetInstance()->OnDirAdded(path); }
  void OnPathRemoved(const std::wstring& path) override { CTaskMgrProxy::GetInstance()->OnPathRemoved(path); }
};

// Takes a format with exactly one %s, which is filled with the path.
void Log(const wchar_t* format, const std::wstring& path) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, format, path.c_str());
}

}  // namespace

// A folder with no record has no known children, so every entry in it reads as added and nothing
// beneath it is reported removed. Directories are queued whether they are known or not, so a new
// subtree is also walked and every file in it is reported added.
void DetectOfflineChanges(IFileInfo& files, const std::wstring& root, const std::wstring& cache,
                          OfflineChangeSink& sink, const FolderLister& lister) {
  // Trailing separators are stripped from the root and the cache alike, so the checks against
  // cache_folder compare like with like.
  std::deque<std::wstring> queue{FilePath(root).StripTrailingSeparators().value()};
  const std::wstring cache_folder = FilePath(cache).StripTrailingSeparators().value();
  std::vector<FolderEntry> entries;
  // Reused for every folder; `known` points into this list, so both are cleared together at the
  // start of each folder.
  std::list<FileRecord> children;
  // The records the service knows in the folder being looked at, by path.
  std::map<std::wstring, const FileRecord*, IgnoreCaseLess> known;
  // The paths listed in the current folder, compared ignoring case; afterwards it picks out the
  // records whose entries are gone.
  std::set<std::wstring, IgnoreCaseLess> seen;
  while (!queue.empty()) {
    const std::wstring folder = std::move(queue.front());
    queue.pop_front();
    // EqualsIgnoreCase returns 0 on a match. This check catches a root that equals the cache
    // folder, because entries equal to it are skipped before they are queued.
    if (EqualsIgnoreCase(folder, cache_folder) == 0) continue;
    // Unreadable: nothing beneath it is compared, so nothing beneath it is reported removed.
    if (!lister(folder, &entries)) {
      Log(L"OfflineChangeDetect cannot list %s; nothing beneath it is compared", folder);
      continue;
    }
    children.clear();
    known.clear();
    seen.clear();
    // Children are looked up by the folder's own record id; when the folder has no record,
    // `children` stays empty.
    FileRecord self;
    if (files.GetFileRecordByPath(folder, self)) files.GetFileRecordSetByPID(self.ucID, children);
    for (const FileRecord& child : children) known.emplace(child.strLocalPath, &child);

    const FilePath base(folder);
    for (const FolderEntry& entry : entries) {
      std::wstring path = base.Append(entry.name).value();
      if (EqualsIgnoreCase(path, cache_folder) == 0) continue;
      seen.insert(path);
      const FileRecord* record = nullptr;
      // Holds a record found by path outside this folder's children; `record` may point to it only
      // until the next entry.
      FileRecord elsewhere;
      const auto found = known.find(path);
      if (found != known.end()) {
        record = found->second;
      } else if (files.GetFileRecordByPath(path, elsewhere)) {
        record = &elsewhere;  // a record under another parent id: still the path's own
      }
      // A directory with a record is not compared itself, but it is still queued so that its
      // contents are checked. A file with a record is reported modified only when LooksAsSynced
      // rejects its size and last-write time.
      if (entry.isDirectory) {
        if (!record) {
          Log(L"OfflineChangeDetect add task dir:%s", path);
          sink.OnDirAdded(path);
        }
        queue.push_back(std::move(path));
      } else if (!record) {
        Log(L"OfflineChangeDetect add task file:%s", path);
        sink.OnFileAdded(path);
      } else if (!LooksAsSynced(*record, entry.size, entry.lastWrite)) {
        Log(L"OfflineChangeDetect add task Change file:%s", path);
        sink.OnFileModified(path);
      }
    }
    // Only children of this folder's record can be reported gone. For example, with records A and
    // B under the folder and only A listed, OnPathRemoved is called once, for B.
    for (const FileRecord& child : children) {
      // seen uses the same case-insensitive ordering, so a file renamed only in letter case is not
      // reported removed.
      if (seen.count(child.strLocalPath) || EqualsIgnoreCase(child.strLocalPath, cache_folder) == 0) continue;
      Log(L"OfflineChangeDetect add task removed path:%s", child.strLocalPath);
      sink.OnPathRemoved(child.strLocalPath);
    }
  }
}

// Does nothing without a root, a signed-in account or an open main database. The fourth argument
// is left out, so the walk uses the default lister.
void RunOfflineChangeDetection(const std::wstring& root, const std::wstring& cache) {
  if (root.empty() || CurrentLogin::GetInstance()->GetAccount().empty()) return;
  CMainDatabase* database = GetMainDatabase();
  if (!database) return;
  ProxySink sink;
  DetectOfflineChanges(*database->GetFileInfo(), root, cache, sink);
}
