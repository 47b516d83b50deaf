#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/headless/testing/SyncTree.h"

// What must hold once a scenario is over and the engine is quiet, checked on what was seen of the
// sync folder, the server and the engine's records:
// - the folder's tree is the server's tree (names, sizes, SHA-1s);
// - every file holds a whole content that someone wrote (no partial or corrupted file, on either
//   side, under any name);
// - every content the user wrote and did not replace or delete still exists in the folder, in
//   place or under a conflict name, unless it reached the server (then another client's change
//   may have replaced it);
// - nothing is left in the cache folder ".Lumo.Cache", nothing was made beside the sync folder;
// - the records match the disk and the server: a record for every entry and none for what is
//   gone, the same kind, size and SHA-1, the server's id (and a file's version), and a parent id
//   that names the record of the folder above.
// Pure logic; any thread.
namespace scenario {

// The SHA-1 of no content, in the trees' form.
extern const char kEmptySha1[];

// One FileInfo row, its path from the sync root as in SyncTree.h.
struct RecordRow {
  std::string path;
  bool folder = false;
  uint32_t id = 0;
  uint32_t parentId = 0;
  uint64_t version = 0;
  uint64_t size = 0;
  std::string sha1;  // upper-case hex; empty when the row holds none
};

// The contents a scenario wrote, by SHA-1 (upper-case hex), and which of the user's may be gone
// because the user replaced or deleted them.
class ContentLedger {
 public:
  void UserWrote(const std::string& sha1);
  void ServerWrote(const std::string& sha1);
  // The user replaced or deleted a file that held this content.
  void UserDestroyed(const std::string& sha1);

  // Written by anyone (the empty content always counts).
  bool Known(const std::string& sha1) const;
  // A user replaced or deleted a file that held it.
  bool Destroyed(const std::string& sha1) const { return destroyed_.count(sha1) != 0; }
  // The user's contents that must not be lost (the empty content left out: it cannot be told
  // apart).
  std::set<std::string> UserContentsToKeep() const;

 private:
  std::set<std::string> known_;
  std::set<std::string> user_;
  std::set<std::string> destroyed_;
};

struct SyncObservation {
  SyncTree local;   // the sync folder, the cache folder left out
  SyncTree server;  // the account's tree, with ids and versions
  std::vector<RecordRow> records;
  bool recordsRead = false;  // false: the record checks are left out
  uint32_t rootId = 1;       // the account's root folder on the server
  std::vector<std::string> cacheLeftovers;
  std::vector<std::string> outside;  // entries beside the sync folder that the harness did not make
  std::set<std::string> committed;   // every content the server ever got committed
};

// One line per violation; empty when everything holds.
std::vector<std::string> CheckSyncInvariants(const SyncObservation& seen, const ContentLedger& ledger);

// Where only the clients change the account (the two-client shape, nothing through the admin
// side): every content a client ever committed is still on the server, unless a user replaced or
// deleted a file that held it. A content that went otherwise was removed by a client that never
// saw it: one client's change undone by the other's. One line per such content.
std::vector<std::string> CheckCommittedContentsKept(const SyncTree& server, const std::set<std::string>& committed,
                                                    const ContentLedger& ledger);

}  // namespace scenario
