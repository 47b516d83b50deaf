/*
 * Unit tests for the invariant checks. Seen builds a run that passes every check, and each table
 * case changes one fresh copy of it and lists, in order, a fragment of each message
 * CheckSyncInvariants must return. A second table gives CheckCommittedContentsKept a fixed
 * one-file server with different committed sets and ledgers, and counts the violations.
 */
#include "tools/scenario/SyncInvariants.h"

#include <gtest/gtest.h>

#include <functional>

namespace scenario {
namespace {

// Forty repeated hex letters stand in the trees' upper-case form; they only have to differ from
// each other and from any written content.
const std::string kUserSha(40, 'A');    // a content the user wrote
const std::string kServerSha(40, 'B');  // a content another client put on the server
const std::string kOtherSha(40, 'C');

SyncTreeEntry Folder(const std::string& path, uint32_t id) {
  SyncTreeEntry e;
  e.path = path;
  e.folder = true;
  e.id = id;
  return e;
}
// The id and version are those the server reports, and Row copies them into the records unchanged.
SyncTreeEntry File(const std::string& path, uint64_t size, const std::string& sha1, uint32_t id, uint64_t version) {
  SyncTreeEntry e;
  e.path = path;
  e.size = size;
  e.sha1 = sha1;
  e.id = id;
  e.version = version;
  return e;
}
// Copies an entry into a record that agrees in every field, so a case changes only the field it
// tests; the parent is passed apart because entries carry none.
RecordRow Row(const SyncTreeEntry& e, uint32_t parent) {
  RecordRow r;
  r.path = e.path;
  r.folder = e.folder;
  r.id = e.id;
  r.parentId = parent;
  r.version = e.version;
  r.size = e.size;
  r.sha1 = e.sha1;
  return r;
}

// A run that ended well: "/a" holding the user's "/a/x.txt" (synced), and another client's
// "/y.txt", alike in the folder, on the server and in the records.
struct Seen {
  // Parent ids follow the tree: /a/x.txt sits under /a (id 2), while /a and /y.txt sit under the
  // root (id 1). Only the user's content is committed; the other client's content needs only to be
  // known.
  Seen() {
    seen.local = {Folder("/a", 2), File("/a/x.txt", 100, kUserSha, 3, 5), File("/y.txt", 7, kServerSha, 4, 6)};
    seen.server = seen.local;
    seen.records = {Row(seen.local[0], 1), Row(seen.local[1], 2), Row(seen.local[2], 1)};
    seen.recordsRead = true;
    seen.rootId = 1;
    seen.committed = {kUserSha};
    ledger.UserWrote(kUserSha);
    ledger.ServerWrote(kServerSha);
  }
  SyncObservation seen;
  ContentLedger ledger;
};

TEST(SyncInvariantsTest, EachViolationIsNamedAndWhatIsAllowedPasses) {
  struct Case {
    const char* what;
    std::function<void(SyncObservation&, ContentLedger&)> change;
    std::vector<const char*> expected;  // a part of each violation expected, in order
  };
  const Case cases[] = {
      {"a run that ended well", [](SyncObservation&, ContentLedger&) {}, {}},
      {"a file only in the folder",
       [](SyncObservation& s, ContentLedger& l) {
         // The matching record and ledger entry keep this to one message; without them it would
         // also report a missing record and an unknown content.
         s.local.push_back(File("/z.txt", 1, kOtherSha, 0, 0));
         s.records.push_back(Row(s.local.back(), 1));
         l.UserWrote(kOtherSha);
       },
       {"only in the folder: /z.txt"}},
      {"a folder only on the server", [](SyncObservation& s, ContentLedger&) { s.server.push_back(Folder("/b", 9)); },
       {"only on the server: /b"}},
      {"a file that differs",
       [](SyncObservation& s, ContentLedger&) {
         // Only the server copy changes, and kUserSha is known, so no content message appears; the
         // record still matches the disk, so exactly one difference is reported.
         s.server[2].sha1 = kUserSha;
       },
       {"differs: /y.txt"}},
      {"a partial file on both sides, its record agreeing",
       [](SyncObservation& s, ContentLedger&) {
         // Making all three alike isolates the content check: the trees agree and the record
         // matches the disk, so only the two unknown-content messages appear, the folder's first.
         s.local[2].sha1 = s.server[2].sha1 = s.records[2].sha1 = std::string(40, 'F');
       },
       {"the folder holds a content nobody wrote (partial or corrupted): /y.txt",
        "the server holds a content nobody wrote (partial or corrupted): /y.txt"}},
      {"the user's content gone, never on the server",
       [](SyncObservation&, ContentLedger& l) { l.UserWrote(kOtherSha); }, {"lost: the user's content "}},
      {"the user's content gone after the user replaced it",
       [](SyncObservation&, ContentLedger& l) {
         // Destroying after writing removes the content from the set to keep.
         l.UserWrote(kOtherSha);
         l.UserDestroyed(kOtherSha);
       },
       {}},
      {"the user's content gone after it reached the server",
       [](SyncObservation& s, ContentLedger& l) {
         // A committed content need not remain in the folder or on the server.
         l.UserWrote(kOtherSha);
         s.committed.insert(kOtherSha);
       },
       {}},
      {"the user's content kept under a conflict name",
       [](SyncObservation& s, ContentLedger& l) {
         l.UserWrote(kOtherSha);
         // Putting the content in both trees with a record keeps the folder-only, server-only and
         // missing-record checks quiet; the loss check goes by SHA-1, not by path.
         for (SyncTree* tree : {&s.local, &s.server}) tree->push_back(File("/y(冲突).txt", 3, kOtherSha, 8, 9));
         s.records.push_back(Row(s.local.back(), 1));
       },
       {}},
      {"an empty file the user wrote and lost",
       [](SyncObservation&, ContentLedger& l) { l.UserWrote(kEmptySha1); }, {}},
      {"something left in the cache", [](SyncObservation& s, ContentLedger&) { s.cacheLeftovers = {"/ABC_1"}; },
       {"left in the cache folder: /ABC_1"}},
      {"something made beside the folder", [](SyncObservation& s, ContentLedger&) { s.outside = {"x(冲突).txt"}; },
       {"made beside the sync folder: x(冲突).txt"}},
      {"no record for a file", [](SyncObservation& s, ContentLedger&) { s.records.pop_back(); }, {"no record for /y.txt"}},
      {"a record for what is gone",
       [](SyncObservation& s, ContentLedger&) {
         // The path is in neither tree, so only the record check reports it.
         s.records.push_back(Row(File("/gone.txt", 1, kOtherSha, 12, 1), 1));
       },
       {"a record for what is not in the folder: /gone.txt"}},
      {"a record with another content", [](SyncObservation& s, ContentLedger&) { s.records[1].sha1 = kOtherSha; },
       {"the record of /a/x.txt says 100 bytes, "}},
      {"a record of the wrong kind", [](SyncObservation& s, ContentLedger&) { s.records[0].folder = false; },
       {"the record of /a says file"}},
      {"a record with another id", [](SyncObservation& s, ContentLedger&) { s.records[2].id = 40; },
       {"the record of /y.txt has id 40, the server 4"}},
      {"a file's record a version behind", [](SyncObservation& s, ContentLedger&) { s.records[1].version = 4; },
       {"the record of /a/x.txt has version 4, the server 5"}},
      {"a folder's record a version behind (allowed)",
       [](SyncObservation& s, ContentLedger&) { s.records[0].version = 1; }, {}},
      {"a record naming the wrong parent", [](SyncObservation& s, ContentLedger&) { s.records[1].parentId = 1; },
       {"the record of /a/x.txt names parent 1, the folder's is 2"}},
      {"records not read: their checks are left out",
       [](SyncObservation& s, ContentLedger&) {
         // With recordsRead false, even an empty record list gives no message.
         s.records.clear();
         s.recordsRead = false;
       },
       {}},
  };
  // Each case starts from its own new Seen, so no change carries over into the next case.
  for (const Case& c : cases) {
    Seen run;
    c.change(run.seen, run.ledger);
    const std::vector<std::string> violations = CheckSyncInvariants(run.seen, run.ledger);
    std::string all;
    for (const std::string& v : violations) all += v + "\n";
    // The count is asserted first, so c.expected is never indexed past its end.
    ASSERT_EQ(c.expected.size(), violations.size()) << c.what << "\n" << all;
    for (size_t i = 0; i < violations.size(); ++i) {
      EXPECT_NE(std::string::npos, violations[i].find(c.expected[i])) << c.what << "\n" << all;
    }
  }
}

TEST(SyncInvariantsTest, ACommittedContentGoesOnlyWithAUsersReplaceOrDelete) {
  // The server holds only kUserSha, so kOtherSha, whenever committed, stands for a content gone
  // from the server.
  const SyncTree server = {File("/x.txt", 100, kUserSha, 3, 5)};
  struct Case {
    const char* what;
    std::set<std::string> committed;
    bool destroyed;  // a user replaced or deleted a file holding kOtherSha
    size_t violations;
  };
  const Case cases[] = {
      {"still on the server", {kUserSha}, false, 0},
      {"gone after a user replaced it", {kUserSha, kOtherSha}, true, 0},
      {"gone, and no user ever held it when it went", {kUserSha, kOtherSha}, false, 1},
      {"the empty content", {kEmptySha1}, false, 0},
  };
  for (const Case& c : cases) {
    ContentLedger ledger;
    // Only a destroy excuses the loss here; the ledger has no writes, and Known plays no part in
    // this check.
    if (c.destroyed) ledger.UserDestroyed(kOtherSha);
    const std::vector<std::string> out = CheckCommittedContentsKept(server, c.committed, ledger);
    ASSERT_EQ(c.violations, out.size()) << c.what;
    // The single violation expected must name the missing content.
    if (!out.empty()) {
      EXPECT_NE(std::string::npos, out[0].find(kOtherSha)) << c.what;
    }
  }
}

}  // namespace
}  // namespace scenario
