#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "network/client/RemoteInterface.h"

// Where the entries of one change list are now. The change list names every folder whose content
// changed since the stored version, so an entry that left one of them either went into another of
// them (moved there by another client) or is gone. The list's folder tasks run in its order
// (parents first, then the server's), and the old parent of a moved entry may be listed before the
// new one: taken for deleted there, the entry went to the Recycle Bin and came down again at its
// new place. Before a folder task takes a recorded child that its listing no longer names for
// deleted, it asks here whether another folder of the change holds it now; such a child stays
// where it is with its records, and the task of the folder that holds it moves it there. So the
// result is the same whichever of the two folders the list names first.
//
// Threads: made by the change-list task on LUMO_FILE_THREAD, shared with its folder tasks (each
// holds a reference) and asked on LUMO_FILE_THREAD; a lock guards it all the same.
class ChangeListPlaces {
 public:
  // `folders`: the change list's entries that get a folder task, the root named as its listing
  // asks.
  explicit ChangeListPlaces(std::vector<DiskNetWork::CFileResultSet> folders);

  enum class Place {
    kGone,       // no folder of the change holds it
    kElsewhere,  // another folder of the change holds it: a move
    kUnknown,    // a listing failed, or it is back in `left`: nothing may be deleted on this word
  };
  // Where the entry `id` (a folder when `folder`), recorded in the folder `left` whose listing no
  // longer names it, is now. A folder that the change names under another parent is there by its
  // own entry. Otherwise the change's folders are listed, each once while its listing succeeds (the
  // first question lists them all; a failed one is tried again at the next), and searched by id.
  Place Find(DiskNetWork::IRemoteInterface& remote, uint32_t id, bool folder, uint32_t left);

  // How many listings the lookups asked for (tests).
  size_t listingsAsked() const;

 private:
  struct Folder {
    DiskNetWork::CFileResultSet entry;
    bool listed = false;
  };

  mutable std::mutex lock_;
  std::vector<Folder> folders_;
  std::map<uint32_t, uint32_t> holder_;  // entry id -> the folder whose listing names it
  size_t listingsAsked_ = 0;
};

using SharedChangeListPlaces = std::shared_ptr<ChangeListPlaces>;
