/*
 * Checks, once a run is quiet, what was seen of the sync folder, the server and the engine's
 * records against a ledger of the contents written, and returns one message per violation. The
 * ContentLedger is filled while the scenario runs, through UserWrote, ServerWrote and
 * UserDestroyed, and is read at the end. CheckSyncInvariants then compares the two trees, checks
 * that every file's SHA-1 is known, and checks that each user content to keep is in the folder or
 * was committed. It also reports cache and outside leftovers, and it checks the records only when
 * they were read. CheckCommittedContentsKept is a separate check that looks only at the server
 * tree and the committed set.
 */
#include "tools/scenario/SyncInvariants.h"

#include <map>

namespace scenario {

const char kEmptySha1[] = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";

// A new write clears an earlier destroy of the same content, so a content the user deleted and
// then wrote again must be kept again.
void ContentLedger::UserWrote(const std::string& sha1) {
  known_.insert(sha1);
  user_.insert(sha1);
  destroyed_.erase(sha1);
}

// Other writers' contents only count as known; UserContentsToKeep never asks for them.
void ContentLedger::ServerWrote(const std::string& sha1) { known_.insert(sha1); }

// Nothing checks that the content was written first; destroyed_ may hold SHA-1s absent from user_,
// and those matter only to Destroyed.
void ContentLedger::UserDestroyed(const std::string& sha1) { destroyed_.insert(sha1); }

// The empty content passes without being recorded, so an empty file on either side is never
// reported as partial.
bool ContentLedger::Known(const std::string& sha1) const { return sha1 == kEmptySha1 || known_.count(sha1) != 0; }

// Example: the user wrote A and B, then destroyed B, so the result is {A}. Had B been written
// again after the destroy, UserWrote would have erased it from destroyed_, and the result would be
// {A, B}.
std::set<std::string> ContentLedger::UserContentsToKeep() const {
  std::set<std::string> keep;
  for (const std::string& sha1 : user_) {
    if (sha1 != kEmptySha1 && !destroyed_.count(sha1)) keep.insert(sha1);
  }
  return keep;
}

namespace {

// Paths start with '/'. "/a/x.txt" gives "/a", while a top-level "/y.txt" (slash at 0) or a path
// with no slash gives the empty string, which CheckRecords takes for the root.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string Shown(const SyncTreeEntry& e) {
  return e.folder ? "folder" : "file of " + std::to_string(e.size) + " bytes, " + e.sha1;
}

// Indexes the server by path and erases each match while walking the local tree, so whatever stays
// in the map is reported as only on the server. Folders are compared by kind only; files are also
// compared by size and SHA-1.
void CompareTrees(const SyncTree& local, const SyncTree& server, std::vector<std::string>* out) {
  std::map<std::string, const SyncTreeEntry*> on_server;
  for (const SyncTreeEntry& e : server) on_server[e.path] = &e;
  for (const SyncTreeEntry& e : local) {
    auto it = on_server.find(e.path);
    if (it == on_server.end()) {
      out->push_back("only in the folder: " + e.path + " (" + Shown(e) + ")");
      continue;
    }
    const SyncTreeEntry& s = *it->second;
    if (e.folder != s.folder || (!e.folder && (e.size != s.size || e.sha1 != s.sha1))) {
      out->push_back("differs: " + e.path + ": folder has " + Shown(e) + ", server has " + Shown(s));
    }
    on_server.erase(it);
  }
  for (const auto& left : on_server) {
    out->push_back("only on the server: " + left.first + " (" + Shown(*left.second) + ")");
  }
}

// side only names the tree in the message; folders are skipped because they carry no content.
void CheckContents(const char* side, const SyncTree& tree, const ContentLedger& ledger,
                   std::vector<std::string>* out) {
  for (const SyncTreeEntry& e : tree) {
    if (!e.folder && !ledger.Known(e.sha1)) {
      out->push_back(std::string(side) + " holds a content nobody wrote (partial or corrupted): " + e.path + " (" +
                     std::to_string(e.size) + " bytes, " + e.sha1 + ")");
    }
  }
}

// A duplicate path gives one message per extra row, and the first row stays in the map for the
// remaining checks.
void CheckRecords(const SyncObservation& seen, std::vector<std::string>* out) {
  std::map<std::string, const RecordRow*> rows;
  for (const RecordRow& row : seen.records) {
    if (!rows.emplace(row.path, &row).second) out->push_back("two records for " + row.path);
  }
  std::map<std::string, const SyncTreeEntry*> local, server;
  for (const SyncTreeEntry& e : seen.local) local[e.path] = &e;
  for (const SyncTreeEntry& e : seen.server) server[e.path] = &e;

  for (const auto& r : rows) {
    const RecordRow& row = *r.second;
    const std::string& path = row.path;
    auto disk = local.find(path);
    if (disk == local.end()) {
      out->push_back("a record for what is not in the folder: " + path);
      continue;
    }
    const SyncTreeEntry& e = *disk->second;
    // On a kind mismatch the size, id and parent checks are skipped, since they would only restate
    // it.
    if (e.folder != row.folder) {
      out->push_back("the record of " + path + " says " + (row.folder ? "folder" : "file") + ", the disk holds a " +
                     (e.folder ? "folder" : "file"));
      continue;
    }
    if (!row.folder && (row.size != e.size || row.sha1 != e.sha1)) {
      out->push_back("the record of " + path + " says " + std::to_string(row.size) + " bytes, " + row.sha1 +
                     "; the disk holds " + std::to_string(e.size) + " bytes, " + e.sha1);
    }
    // A path absent from the server is left to CompareTrees. Versions are compared only for files
    // and only once the ids agree, so a folder's record may lag a version.
    auto s = server.find(path);
    if (s != server.end()) {
      if (s->second->id != row.id) {
        out->push_back("the record of " + path + " has id " + std::to_string(row.id) + ", the server " +
                       std::to_string(s->second->id));
      } else if (!row.folder && s->second->version != row.version) {
        out->push_back("the record of " + path + " has version " + std::to_string(row.version) + ", the server " +
                       std::to_string(s->second->version));
      }
    }
    // The expected parent is the root id for a top-level path and otherwise the id of the record
    // at the parent path. When that record is missing, parent_id is 0 and the check is skipped.
    // Example: /a/x.txt looks up /a's record, id 2, so a parentId of 1 is reported.
    const std::string parent = ParentOf(path);
    uint32_t parent_id = seen.rootId;
    if (!parent.empty()) {
      auto p = rows.find(parent);
      parent_id = p == rows.end() ? 0 : p->second->id;
    }
    if (parent_id != 0 && row.parentId != parent_id) {
      out->push_back("the record of " + path + " names parent " + std::to_string(row.parentId) + ", the folder's is " +
                     std::to_string(parent_id));
    }
  }
  // Walks the local tree rather than the rows, so each folder entry without a row gives one
  // message.
  for (const SyncTreeEntry& e : seen.local) {
    if (!rows.count(e.path)) out->push_back("no record for " + e.path);
  }
}

}  // namespace

// Messages come in the order of these steps (trees, contents, losses, leftovers, records), which
// the unit tests compare in turn.
std::vector<std::string> CheckSyncInvariants(const SyncObservation& seen, const ContentLedger& ledger) {
  std::vector<std::string> out;
  CompareTrees(seen.local, seen.server, &out);
  CheckContents("the folder", seen.local, ledger, &out);
  CheckContents("the server", seen.server, ledger, &out);

  // A user content counts as present if any local file holds it under any name, or if the server
  // ever got it committed; after a commit another client's change may have replaced it.
  std::set<std::string> present(seen.committed);
  for (const SyncTreeEntry& e : seen.local) {
    if (!e.folder) present.insert(e.sha1);
  }
  for (const std::string& sha1 : ledger.UserContentsToKeep()) {
    if (!present.count(sha1)) out.push_back("lost: the user's content " + sha1 + " is nowhere and never reached the server");
  }

  for (const std::string& name : seen.cacheLeftovers) out.push_back("left in the cache folder: " + name);
  for (const std::string& name : seen.outside) out.push_back("made beside the sync folder: " + name);
  if (seen.recordsRead) CheckRecords(seen, &out);
  return out;
}

// A content gone from the server is excused only by Destroyed; being present in a folder does not
// count here.
std::vector<std::string> CheckCommittedContentsKept(const SyncTree& server, const std::set<std::string>& committed,
                                                    const ContentLedger& ledger) {
  std::set<std::string> present;
  for (const SyncTreeEntry& e : server) {
    if (!e.folder) present.insert(e.sha1);
  }
  std::vector<std::string> out;
  for (const std::string& sha1 : committed) {
    if (sha1 == kEmptySha1 || present.count(sha1) || ledger.Destroyed(sha1)) continue;
    out.push_back("lost: the content " + sha1 + " a client committed is gone from the server, and no user replaced "
                  "or deleted a file that held it");
  }
  return out;
}

}  // namespace scenario
