#include "VOReduRozo/watching/OfflineChangeDetect.h"

#include <deque>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/watching/FileChangeListener.h"
#include "VOReduRozo/tasks/FileRetryBackoff.h"
#include "VOReduRozo/filetask/StillAsSynced.h"

namespace {

// Collects the differences as the watch's events would be. A file whose change failed every run
// is not handed on while it waits (FileRetryBackoff.h).
class ProxySink : public OfflineChangeSink {
 public:
  void OnFileModified(const std::wstring& path) override {
    if (!Waits(path)) Add(FileChangeListener::kFileSide, DiskEvent(kDiskEventModified, path));
  }
  void OnFileAdded(const std::wstring& path) override {
    if (!Waits(path)) Add(FileChangeListener::kFileSide, DiskEvent(kDiskEventAdded, path));
  }
  void OnDirAdded(const std::wstring& path) override {
    Add(FileChangeListener::kFolderSide, DiskEvent(kDiskEventAdded, path));
  }
  void OnPathRemoved(const std::wstring& path) override {
    // A removal goes to the folder side whatever the path was; the task manager sorts it.
    if (!Waits(path)) Add(FileChangeListener::kFolderSide, DiskEvent(kDiskEventRemoved, path));
  }
  void OnPathMoved(const std::wstring& old_path, const std::wstring& new_path, bool folder) override {
    const bool renamed = EqualsIgnoreCase(FilePath(old_path).DirName().value(), FilePath(new_path).DirName().value()) == 0;
    Add(folder ? FileChangeListener::kFolderSide : FileChangeListener::kFileSide,
        DiskEvent(renamed ? kDiskEventRenamed : kDiskEventMoved, old_path, new_path));
  }

  // While the watch runs, the findings wait for its reports of the same moment (its listener
  // posts them after its next pass); else they go to the task manager at once.
  void HandOver() {
    if (found_.empty() || FileChangeListener::HandOverToRunningListener(found_)) return;
    CTaskMgrProxy* proxy = CTaskMgrProxy::GetInstance();
    for (const FileChangeListener::FoundChange& change : found_) {
      if (change.side == FileChangeListener::kFolderSide) {
        proxy->OnDirEventAsync(change.event);
      } else {
        proxy->OnFileEventAsync(change.event);
      }
    }
  }

 private:
  void Add(FileChangeListener::DiskEventSide side, const DiskEvent& event) { found_.push_back({side, event}); }
  static bool Waits(const std::wstring& path) {
    if (!TheFileRetryBackoff().Waits(path)) return false;
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"OfflineChangeDetect %s waits before it is tried again", path.c_str());
    return true;
  }

  std::vector<FileChangeListener::FoundChange> found_;
};

// One difference the walk found, held until removals and adds that are one entry's rename or move
// are paired.
struct Difference {
  enum Kind { kModified, kFileAdded, kDirAdded, kRemoved, kMoved };
  Kind kind = kModified;
  std::wstring path;     // for a move the old path
  std::wstring newPath;  // a move's
  bool folder = false;   // a move's
  bool dropped = false;
  // Beneath a folder's new place: not reported unless it is a move itself.
  bool covered = false;
};

class CollectingSink : public OfflineChangeSink {
 public:
  void OnFileModified(const std::wstring& path) override { Add(Difference::kModified, path); }
  void OnFileAdded(const std::wstring& path) override { Add(Difference::kFileAdded, path); }
  void OnDirAdded(const std::wstring& path) override { Add(Difference::kDirAdded, path); }
  void OnPathRemoved(const std::wstring& path) override { Add(Difference::kRemoved, path); }
  void OnPathMoved(const std::wstring&, const std::wstring&, bool) override {}  // the walk finds none

  std::vector<Difference> found;

 private:
  void Add(Difference::Kind kind, const std::wstring& path) {
    Difference difference;
    difference.kind = kind;
    difference.path = path;
    found.push_back(std::move(difference));
  }
};

void Log(const wchar_t* format, const std::wstring& path) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, format, path.c_str());
}

// The walk: every difference, as found, folder by folder.
void WalkFolders(IFileInfo& files, const std::wstring& root, const std::wstring& cache, OfflineChangeSink& sink,
                 const FolderLister& lister) {
  std::deque<std::wstring> queue{FilePath(root).StripTrailingSeparators().value()};
  const std::wstring cache_folder = FilePath(cache).StripTrailingSeparators().value();
  std::vector<FolderEntry> entries;
  std::list<FileRecord> children;
  // The records the service knows in the folder being looked at, by path.
  std::map<std::wstring, const FileRecord*, IgnoreCaseLess> known;
  std::set<std::wstring, IgnoreCaseLess> seen;
  while (!queue.empty()) {
    const std::wstring folder = std::move(queue.front());
    queue.pop_front();
    if (EqualsIgnoreCase(folder, cache_folder) == 0) continue;
    // Unreadable: nothing beneath it is compared, so nothing beneath it is reported removed.
    if (!lister(folder, &entries)) {
      Log(L"OfflineChangeDetect cannot list %s; nothing beneath it is compared", folder);
      continue;
    }
    children.clear();
    known.clear();
    seen.clear();
    FileRecord self;
    if (files.GetFileRecordByPath(folder, self)) files.GetFileRecordSetByPID(self.ucID, children);
    for (const FileRecord& child : children) known.emplace(child.strLocalPath, &child);

    const FilePath base(folder);
    for (const FolderEntry& entry : entries) {
      std::wstring path = base.Append(entry.name).value();
      if (EqualsIgnoreCase(path, cache_folder) == 0) continue;
      seen.insert(path);
      const FileRecord* record = nullptr;
      FileRecord elsewhere;
      const auto found = known.find(path);
      if (found != known.end()) {
        record = found->second;
      } else if (files.GetFileRecordByPath(path, elsewhere)) {
        record = &elsewhere;  // a record under another parent id: still the path's own
      }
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
    for (const FileRecord& child : children) {
      if (seen.count(child.strLocalPath) || EqualsIgnoreCase(child.strLocalPath, cache_folder) == 0) continue;
      Log(L"OfflineChangeDetect add task removed path:%s", child.strLocalPath);
      sink.OnPathRemoved(child.strLocalPath);
    }
  }
}

std::wstring NameOf(const std::wstring& path) { return FilePath(path).BaseName().value(); }
std::wstring FolderOf(const std::wstring& path) { return FilePath(path).DirName().value(); }

// Pairs the removals with the adds that are the same entry at another place: a folder removal
// with an added folder that holds at least half of what the record's folder held, as it was synced (two
// empty folders only within one folder: a rename), then a file removal with an added file of the
// record's size and last-write time. A candidate of the removed entry's own name comes first. An
// add beneath a folder's new place may still be another entry's new place.
class MovePairing {
 public:
  MovePairing(IFileInfo& files, const FolderLister& lister, std::vector<Difference>& found)
      : files_(files), lister_(lister), found_(found) {}

  void Run() {
    for (bool folders : {true, false}) {
      for (size_t at = 0; at < found_.size(); ++at) {
        if (found_[at].kind != Difference::kRemoved || found_[at].dropped) continue;
        FileRecord record;
        if (!files_.GetFileRecordByPath(found_[at].path, record) || (record.bDir != 0) != folders) continue;
        const size_t add = folders ? FolderCandidate(record) : FileCandidate(record);
        if (add != kNone) Pair(at, add, folders);
      }
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The first match, or the first of the removed entry's own name.
  template <typename Matches>
  size_t Candidate(const FileRecord& record, Difference::Kind kind, Matches matches) {
    size_t best = kNone;
    const std::wstring name = NameOf(record.strLocalPath);
    for (size_t at = 0; at < found_.size(); ++at) {
      const Difference& add = found_[at];
      if (add.kind != kind || add.dropped || !matches(add.path)) continue;
      if (EqualsIgnoreCase(NameOf(add.path), name) == 0) return at;
      if (best == kNone) best = at;
    }
    return best;
  }

  size_t FileCandidate(const FileRecord& record) {
    return Candidate(record, Difference::kFileAdded,
                     [&](const std::wstring& path) { return FileStillAsSynced(record, path); });
  }

  size_t FolderCandidate(const FileRecord& record) {
    std::list<FileRecord> children;
    files_.GetFileRecordSetByPID(record.ucID, children);
    const std::wstring parent = FolderOf(record.strLocalPath);
    return Candidate(record, Difference::kDirAdded, [&](const std::wstring& path) {
      const std::vector<FolderEntry>* entries = Listing(path);
      if (!entries) return false;
      if (children.empty()) return entries->empty() && EqualsIgnoreCase(FolderOf(path), parent) == 0;
      std::map<std::wstring, const FolderEntry*, IgnoreCaseLess> by_name;
      for (const FolderEntry& entry : *entries) by_name.emplace(entry.name, &entry);
      size_t kept = 0;
      for (const FileRecord& child : children) {
        const auto found = by_name.find(NameOf(child.strLocalPath));
        if (found == by_name.end()) continue;
        const FolderEntry& entry = *found->second;
        const bool same =
            child.bDir ? entry.isDirectory : !entry.isDirectory && LooksAsSynced(child, entry.size, entry.lastWrite);
        if (same) ++kept;
      }
      return kept * 2 >= children.size();
    });
  }

  const std::vector<FolderEntry>* Listing(const std::wstring& path) {
    auto known = listings_.find(path);
    if (known == listings_.end()) {
      std::vector<FolderEntry> entries;
      const bool listed = lister_(path, &entries);
      known = listings_.emplace(path, std::make_pair(listed, std::move(entries))).first;
    }
    return known->second.first ? &known->second.second : nullptr;
  }

  void Pair(size_t removal, size_t add, bool folder) {
    Difference& moved = found_[add];
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"OfflineChangeDetect the entry %s is now %s",
               found_[removal].path.c_str(), moved.path.c_str());
    moved.newPath = moved.path;
    moved.path = found_[removal].path;
    moved.kind = Difference::kMoved;
    moved.folder = folder;
    found_[removal].dropped = true;
    if (!folder) return;
    // What the folder holds is compared again once the records followed it there: nothing beneath
    // is reported now but the moves of other entries into it, which come after the folder's own.
    const FilePath target(moved.newPath);
    for (Difference& inner : found_) {
      if (inner.kind != Difference::kMoved && target.IsParent(FilePath(inner.path))) inner.covered = true;
    }
  }

  IFileInfo& files_;
  const FolderLister& lister_;
  std::vector<Difference>& found_;
  std::map<std::wstring, std::pair<bool, std::vector<FolderEntry>>, IgnoreCaseLess> listings_;
};

}  // namespace

void DetectOfflineChanges(IFileInfo& files, const std::wstring& root, const std::wstring& cache,
                          OfflineChangeSink& sink, const FolderLister& lister) {
  CollectingSink collected;
  WalkFolders(files, root, cache, collected, lister);
  bool removals = false, adds = false;
  for (const Difference& difference : collected.found) {
    removals = removals || difference.kind == Difference::kRemoved;
    adds = adds || difference.kind == Difference::kFileAdded || difference.kind == Difference::kDirAdded;
  }
  if (removals && adds) MovePairing(files, lister, collected.found).Run();
  for (const Difference& difference : collected.found) {
    if (difference.dropped || (difference.covered && difference.kind != Difference::kMoved)) continue;
    switch (difference.kind) {
      case Difference::kModified:
        sink.OnFileModified(difference.path);
        break;
      case Difference::kFileAdded:
        sink.OnFileAdded(difference.path);
        break;
      case Difference::kDirAdded:
        sink.OnDirAdded(difference.path);
        break;
      case Difference::kRemoved:
        sink.OnPathRemoved(difference.path);
        break;
      case Difference::kMoved:
        sink.OnPathMoved(difference.path, difference.newPath, difference.folder);
        break;
    }
  }
}

void RunOfflineChangeDetection(const std::wstring& root, const std::wstring& cache) {
  if (root.empty() || CurrentLogin::GetInstance()->GetAccount().empty()) return;
  CMainDatabase* database = GetMainDatabase();
  if (!database) return;
  ProxySink sink;
  DetectOfflineChanges(*database->GetFileInfo(), root, cache, sink);
  sink.HandOver();
}
