#include "VOReduRozo/watching/FileChangeMerge.h"

#include <deque>
#include <iterator>
#include <list>
#include <map>
#include <set>

#include "Util/CoreLog.h"
#include "Util/FileEnumerator.h"
#include "Util/FilePath.h"
#include "Util/StringUtil.h"

namespace {

// The last name, from the last separator on.
std::wstring LastComponent(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool IsAddOrModify(uint32_t type) { return type == kFileChangeAdded || type == kFileChangeModified; }

constexpr uint32_t kNoType = 0xFFFFFFFFu;

// One pass over a batch. The output is a list so that a removal paired later can be taken out
// where it stands; the removals still open for pairing are indexed by path and by last name.
class MergePass {
 public:
  MergePass(const ListEntriesUnder& list_entries, const IsDirectoryNow& is_directory)
      : listEntries_(list_entries), isDirectory_(is_directory) {}

  void Add(const FileChangeRecord& record) {
    if (record.type == kFileChangeAdded && TakesReplacedPlace(record.path, nullptr)) return;
    if (record.type == kFileChangeRenamed && TakesReplacedPlace(record.secondPath, &record.path)) return;
    // The watch's move (a rename into another folder) onto a replaced place: a save by way of a
    // file in another folder.
    if (record.type == kFileChangeMoved && TakesReplacedPlace(record.secondPath, &record.path)) return;
    if (record.type == kFileChangeRemoved && DropsWithItsBackup(record.path)) return;
    if (record.type == kFileChangeAdded && (PairWithSamePath(record, true) || PairWithSameName(record))) return;
    if (DropsAsSame(record)) return;
    Accept(record, record.type == kFileChangeAdded);
  }

  std::vector<FileChangeRecord> Result() const { return {output_.begin(), output_.end()}; }

 private:
  struct OpenRemoval {
    std::list<FileChangeRecord>::iterator at;
    uint32_t typeBefore;  // the path's accepted type before the removal (kNoType: none)
  };

  bool DropsAsSame(const FileChangeRecord& record) {
    if (!IsAddOrModify(record.type)) return false;
    auto last = lastType_.find(record.path);
    if (last == lastType_.end() || !IsAddOrModify(last->second)) return false;
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Filter Same event:BeboreEvent %d New event %d File: %s",
               static_cast<int>(last->second), static_cast<int>(record.type), record.path.c_str());
    return true;
  }

  // An add of a path removed earlier in the batch: the entry was replaced in place (how many
  // editors save), a modification. A directory put back this way may hold new entries.
  bool PairWithSamePath(const FileChangeRecord& added, bool expand) {
    auto same_path = removalsByPath_.find(added.path);
    if (same_path == removalsByPath_.end()) return false;
    const OpenRemoval removal = same_path->second;
    TakeOutRemoval(removal);
    RestoreType(added.path, removal.typeBefore);
    const FileChangeRecord modified{kFileChangeModified, added.path, std::wstring()};
    if (!DropsAsSame(modified)) Accept(modified, expand);
    return true;
  }

  // An add of another path with the last name of a removal earlier in the batch: a move.
  bool PairWithSameName(const FileChangeRecord& added) {
    auto same_name = removalsByName_.find(LastComponent(added.path));
    if (same_name == removalsByName_.end()) return false;
    const OpenRemoval removal = same_name->second.front();
    const std::wstring old_path = removal.at->path;
    TakeOutRemoval(removal);
    RestoreType(old_path, removal.typeBefore);
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Find File move OrinPath:%s Newpath: %s", old_path.c_str(),
               added.path.c_str());
    Accept(FileChangeRecord{kFileChangeMoved, old_path, added.path}, false);
    return true;
  }

  bool IsDirectory(const std::wstring& path) const { return isDirectory_ && isDirectory_(path); }

  // `path` is taken by an add, or by a rename from `*from`. When the file there was renamed away
  // earlier in the batch (or, for a rename onto it, removed), it was replaced: a safe save.
  bool TakesReplacedPlace(const std::wstring& path, const std::wstring* from) {
    if (IsDirectory(path)) return false;
    auto away = renamedAway_.find(path);
    const bool renamed_away = away != renamedAway_.end() && !IsDirectory(away->second->secondPath);
    auto removal = removalsByPath_.find(path);
    const bool removed = from && removal != removalsByPath_.end();
    if (!renamed_away && !removed) return false;
    if (renamed_away) {
      // The original lives on under the backup name: a new file there, unless it goes too.
      const auto at = away->second;
      const std::wstring backup = at->secondPath;
      renamedAway_.erase(away);
      *at = FileChangeRecord{kFileChangeAdded, backup, std::wstring()};
      lastType_[backup] = kFileChangeAdded;
      addedAt_[backup] = at;
      backups_.insert(backup);
    } else {
      const OpenRemoval open = removal->second;
      TakeOutRemoval(open);
      RestoreType(path, open.typeBefore);
    }
    if (from) DropTemporary(*from);
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Replaced in place (safe save): %s", path.c_str());
    const FileChangeRecord modified{kFileChangeModified, path, std::wstring()};
    if (!DropsAsSame(modified)) Accept(modified, false);
    return true;
  }

  // The temporary file of a safe save is gone into the saved path. Added in this batch, its add
  // goes; written earlier, it may have gone up, and is removed.
  void DropTemporary(const std::wstring& temporary) {
    if (DropAdd(temporary)) return;
    Accept(FileChangeRecord{kFileChangeRemoved, temporary, std::wstring()}, false);
  }

  // A safe save's backup removed in the batch that made it: it never was.
  bool DropsWithItsBackup(const std::wstring& path) {
    if (!backups_.count(path) || !DropAdd(path)) return false;
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Filter backup made and removed: %s", path.c_str());
    return true;
  }

  // Takes out the add of `path` when it is the path's last accepted change.
  bool DropAdd(const std::wstring& path) {
    auto added = addedAt_.find(path);
    auto last = lastType_.find(path);
    if (added == addedAt_.end() || last == lastType_.end() || last->second != kFileChangeAdded) return false;
    output_.erase(added->second);
    addedAt_.erase(added);
    lastType_.erase(last);
    backups_.erase(path);
    return true;
  }

  // `expand`: the record's path may be a directory whose files came with it.
  void Accept(const FileChangeRecord& record, bool expand) {
    const std::wstring& key = record.type == kFileChangeMoved ? record.secondPath : record.path;
    auto last = lastType_.find(key);
    const uint32_t before = last == lastType_.end() ? kNoType : last->second;
    lastType_[key] = record.type;
    auto at = output_.insert(output_.end(), record);
    if (record.type == kFileChangeAdded) addedAt_[record.path] = at;
    if (record.type == kFileChangeRenamed) renamedAway_[record.path] = at;
    if (record.type == kFileChangeRemoved) {
      // A second removal of the same path replaces the first as the one to pair with.
      auto open = removalsByPath_.find(record.path);
      if (open != removalsByPath_.end()) ForgetRemoval(open->second);
      const OpenRemoval removal{at, before};
      removalsByPath_[record.path] = removal;
      removalsByName_[LastComponent(record.path)].push_back(removal);
    }
    if (expand && listEntries_) {
      // The folder's own entries: they may replace removed ones in place, but are never taken
      // for a removed entry's new place. Folders come before what they hold, so each one's task
      // finds its parent sent up already.
      for (const std::wstring& entry : listEntries_(record.path)) {
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Internal File Add: %s", entry.c_str());
        const FileChangeRecord inner{kFileChangeAdded, entry, std::wstring()};
        if (PairWithSamePath(inner, false) || DropsAsSame(inner)) continue;
        Accept(inner, false);
      }
    }
  }

  void TakeOutRemoval(const OpenRemoval& removal) {
    auto at = removal.at;
    ForgetRemoval(removal);
    output_.erase(at);
  }

  void ForgetRemoval(const OpenRemoval& removal) {
    const std::wstring path = removal.at->path;
    removalsByPath_.erase(path);
    auto named = removalsByName_.find(LastComponent(path));
    if (named == removalsByName_.end()) return;
    for (auto it = named->second.begin(); it != named->second.end(); ++it) {
      if (it->at == removal.at) {
        named->second.erase(it);
        break;
      }
    }
    if (named->second.empty()) removalsByName_.erase(named);
  }

  void RestoreType(const std::wstring& path, uint32_t type) {
    if (type == kNoType) {
      lastType_.erase(path);
    } else {
      lastType_[path] = type;
    }
  }

  const ListEntriesUnder& listEntries_;
  const IsDirectoryNow& isDirectory_;
  std::list<FileChangeRecord> output_;
  // The accepted adds and renames (by old path) still in the output, for a safe save to rewrite.
  std::map<std::wstring, std::list<FileChangeRecord>::iterator, IgnoreCaseLess> addedAt_;
  std::map<std::wstring, std::list<FileChangeRecord>::iterator, IgnoreCaseLess> renamedAway_;
  // Paths whose add stands for a safe save's backup.
  std::set<std::wstring, IgnoreCaseLess> backups_;
  std::map<std::wstring, uint32_t, IgnoreCaseLess> lastType_;
  std::map<std::wstring, OpenRemoval, IgnoreCaseLess> removalsByPath_;
  std::map<std::wstring, std::deque<OpenRemoval>, IgnoreCaseLess> removalsByName_;
};

}  // namespace

std::vector<FileChangeRecord> MergeFileChanges(const std::vector<FileChangeRecord>& batch,
                                               const ListEntriesUnder& list_entries,
                                               const IsDirectoryNow& is_directory) {
  MergePass pass(list_entries, is_directory);
  for (const FileChangeRecord& record : batch) pass.Add(record);
  return pass.Result();
}

std::vector<std::wstring> ListEntriesOnDisk(const std::wstring& path) {
  std::vector<std::wstring> entries;
  // Breadth first: a folder is listed before anything in it.
  FileEnumerator enumerator(FilePath(path), true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  for (FilePath entry = enumerator.Next(); !entry.empty(); entry = enumerator.Next()) entries.push_back(entry.value());
  return entries;
}
