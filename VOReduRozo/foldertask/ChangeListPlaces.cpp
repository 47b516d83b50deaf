/*
 * Answers, under one lock, where an entry missing from a folder's listing sits now among the
 * change list's folders. For a folder, Find first checks the change's own entry for it. Otherwise
 * it lists each folder not yet listed and fills holder_, which maps each entry id to the folder
 * whose listing names it, then looks the id up there. A failed listing leaves its folder unlisted,
 * so the next call asks for it again. Until then, a miss counts as unknown rather than gone.
 */
#include "VOReduRozo/foldertask/ChangeListPlaces.h"

#include "Util/CoreLog.h"

namespace {

constexpr uint16_t kStatusOk = 0;

}  // namespace

ChangeListPlaces::ChangeListPlaces(std::vector<DiskNetWork::CFileResultSet> folders) {
  folders_.reserve(folders.size());
  for (DiskNetWork::CFileResultSet& entry : folders) folders_.push_back({std::move(entry), false});
}

ChangeListPlaces::Place ChangeListPlaces::Find(DiskNetWork::IRemoteInterface& remote, uint32_t id, bool folder,
                                               uint32_t left) {
  std::lock_guard<std::mutex> hold(lock_);
  if (folder) {
    for (const Folder& changed : folders_) {
      if (changed.entry.id == id && changed.entry.parent_id != left) return Place::kElsewhere;
    }
  }
  bool complete = true;
  for (Folder& changed : folders_) {
    if (changed.listed) continue;
    DiskNetWork::CGetListReq request;
    request.dir_id = changed.entry.id;
    request.list_type = 0;
    request.dir_name = changed.entry.name;
    DiskNetWork::CGetListResp listing;
    ++listingsAsked_;
    // A reply that did not read completely is a failure: what it left out would read as gone.
    if (remote.GetDirList(&request, &listing) != 0 || listing.status != kStatusOk) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 listing of folder %u for a move failed",
                 changed.entry.id);
      complete = false;
      continue;
    }
    changed.listed = true;
    // When two listings name the same id, the folder listed later overwrites the holder.
    for (const DiskNetWork::CFileResultSet& entry : listing.entries) holder_[entry.id] = changed.entry.id;
  }
  const auto found = holder_.find(id);
  if (found == holder_.end()) return complete ? Place::kGone : Place::kUnknown;
  // Example: id 101 held by folder 10 and asked with left 10 gives kUnknown; held by 20, it gives
  // kElsewhere.
  return found->second == left ? Place::kUnknown : Place::kElsewhere;
}

size_t ChangeListPlaces::listingsAsked() const {
  std::lock_guard<std::mutex> hold(lock_);
  return listingsAsked_;
}
