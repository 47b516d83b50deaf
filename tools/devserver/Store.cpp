/*
 * Keeps the development server's accounts, sign-on secrets, per-account folder trees and uploaded
 * contents in one SQLite database in the data folder, with most contents as files in 256 folders
 * beside it. Open must succeed first; methods that touch the database then take lock_ and run
 * statements through Db, whose Stmt reuses one prepared statement per literal. Tree changes go
 * through LUMO_STORE_CHANGE: one Txn, replaced contents deleted only after commit, and the change
 * listener told outside the lock. An upload runs BeginUpload or ContinueUpload, then StoreChunk
 * per chunk, then Commit; a download runs IssueDownload, then FindDownloadKey.
 */
#include "tools/devserver/Store.h"

#include <windows.h>

#include <sqlite3.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "Util/Digest.h"
#include "Util/ScopedWinHandle.h"
#include "network/codec/NameValidator.h"
#include "tools/devserver/Tokens.h"

namespace devserver {

// ---------------------------------------------------------------------------------------------
// A thin SQLite wrapper; every failure is reported as false. Statements stay prepared for the
// life of the connection, kept by their text: preparing one cost more than running it, and each
// protocol exchange runs a dozen. A statement is found by its text without a copy of it (the
// texts are literals), so running a kept one allocates nothing.
class Store::Db {
 public:
  // One prepared statement and whether a Stmt holds it now; in_use keeps a nested run of the same
  // text from resetting a statement that an outer loop is still stepping.
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  // Scoped hold on a statement: the constructor acquires it, the binders and column readers work
  // on it, and the destructor resets and returns it, so bindings and an open read never reach the
  // next use. Binders do nothing when preparing failed, and Row and Run then return false, so a
  // chain of binds needs no checks of its own.
  class Stmt {
   public:
    // `sql` is a literal: its address names the statement from then on.
    template <size_t N>
    Stmt(Db* db, const char (&sql)[N]) : db_(db) {
      // Takes a character array rather than a pointer, so callers pass literals whose address
      // stays fixed for the process; kept_ stays null when a statement of its own had to be
      // prepared.
      stmt_ = db_->Acquire(sql, &kept_);
    }
    ~Stmt() { db_->Release(stmt_, kept_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* raw() const { return stmt_; }
    Stmt& Int(int i, int64_t v) {
      if (stmt_) sqlite3_bind_int64(stmt_, i, v);
      return *this;
    }
    Stmt& Text(int i, const std::string& v) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so the string may be gone
      // before the statement steps.
      if (stmt_) sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Stmt& Blob(int i, const void* data, size_t n) {
      // SQLite binds SQL NULL when the data pointer is null, and an empty vector's data() may be
      // null; passing "" for zero bytes binds an empty blob instead, so the column holds an empty
      // value rather than NULL.
      if (stmt_) sqlite3_bind_blob(stmt_, i, n ? data : "", static_cast<int>(n), SQLITE_TRANSIENT);
      return *this;
    }
    Stmt& Blob(int i, const std::vector<uint8_t>& v) { return Blob(i, v.data(), v.size()); }
    // True when a row is ready.
    bool Row() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // True when the statement ran to its end.
    bool Run() {
      // A statement that failed to prepare counts as not run.
      if (!stmt_) return false;
      const int rc = sqlite3_step(stmt_);
      // A statement that returns rows counts as run once its first row is ready; the remaining
      // rows stay unread until Release resets it.
      return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // The column readers assume Row just returned true and read only the current row.
    int64_t I(int col) { return sqlite3_column_int64(stmt_, col); }
    uint64_t U(int col) { return static_cast<uint64_t>(sqlite3_column_int64(stmt_, col)); }
    std::string T(int col) {
      const unsigned char* p = sqlite3_column_text(stmt_, col);
      // A NULL column gives an empty string; the byte count, not a terminator, sets the length, so
      // zero bytes inside the text survive.
      return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
               : std::string();
    }
    std::vector<uint8_t> B(int col) {
      const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
      const int n = sqlite3_column_bytes(stmt_, col);
      // A NULL column and an empty blob both give an empty vector.
      return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    // Fills the array with zeros unless the column holds exactly N bytes: a 16-byte blob read into
    // a 20-byte SHA-1 gives all zeros, never a partial copy.
    template <size_t N>
    void Fixed(int col, std::array<uint8_t, N>* out) {
      const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
      out->fill(0);
      if (p && sqlite3_column_bytes(stmt_, col) == static_cast<int>(N)) std::copy(p, p + N, out->begin());
    }

   private:
    Db* db_;
    Kept* kept_ = nullptr;  // null for a statement of its own (the kept one was in use)
    sqlite3_stmt* stmt_ = nullptr;
  };

  // Every kept statement is finalized before the connection closes, as SQLite requires; statements
  // of their own are finalized by their Stmt on release.
  ~Db() {
    for (auto& kept : prepared_) sqlite3_finalize(kept.second.stmt);
    sqlite3_close(db_);
  }
  bool Open(const std::wstring& path) {
    if (sqlite3_open16(path.c_str(), &db_) != SQLITE_OK) return false;
    // A statement that meets another connection's lock waits up to 10000 ms for it instead of
    // failing at once.
    sqlite3_busy_timeout(db_, 10000);
    return true;
  }
  // Runs one or more statements, prepared anew (set-up and schema changes).
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // Runs one statement without results through the kept statements (transactions, pragmas).
  template <size_t N>
  bool Run(const char (&sql)[N]) {
    Stmt s(this, sql);
    if (!s.ok()) return false;
    return s.Run();
  }
  std::string Error() { return sqlite3_errmsg(db_); }

 private:
  // The kept statement of `sql` (marked in use, *kept set), or a new one of its own when the
  // kept one is in use (a statement run again inside its own loop); null when it does not
  // prepare. Store lock held.
  sqlite3_stmt* Acquire(const char* sql, Kept** kept) {
    *kept = nullptr;
    // By the literal's address first: finding it by its text compared texts of a hundred
    // characters a dozen times per statement run.
    auto known = by_address_.find(sql);
    // The fast path: this literal's address was seen before and its statement is free, so no text
    // is compared.
    if (known != by_address_.end() && !known->second->in_use) {
      known->second->in_use = true;
      *kept = known->second;
      return known->second->stmt;
    }
    // A different literal with the same text finds the entry by text, then records its own address
    // so its next run takes the fast path.
    auto found = prepared_.find(sql);
    if (found != prepared_.end() && !found->second.in_use) {
      found->second.in_use = true;
      *kept = &found->second;
      by_address_[sql] = &found->second;
      return found->second.stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times. On failure
    // nothing is kept and the Stmt holds null.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    // When the kept entry exists but is in use, the new statement is not recorded: it returns with
    // *kept null and is finalized on release.
    if (found == prepared_.end()) {
      Kept& entry = prepared_[sql];
      entry.stmt = stmt;
      entry.in_use = true;
      *kept = &entry;
      by_address_[sql] = &entry;
    }
    return stmt;
  }
  // Resets `stmt` (ending a read it left open) and gives it back, or finalizes one of its own.
  void Release(sqlite3_stmt* stmt, Kept* kept) {
    // A statement that failed to prepare has nothing to give back.
    if (!stmt) return;
    if (!kept) {
      sqlite3_finalize(stmt);
      return;
    }
    // Resetting ends any unfinished read so its cursor is released, and clearing the bindings
    // keeps one use's values from reaching the next.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    kept->in_use = false;
  }

  sqlite3* db_ = nullptr;
  // Statements by their text; std::less<> finds one by a literal without making a string. A
  // map's entries stay where they are, so a Stmt may hold on to its entry.
  std::map<std::string, Kept, std::less<>> prepared_;
  // The same entries by the address of a literal that named them (several literals of one text
  // share an entry).
  std::unordered_map<const char*, Kept*> by_address_;
};

using Stmt = Store::Db::Stmt;

namespace {

// The server is the database's only user (the admin command line goes through it, or runs one
// in its own process when none runs), so it holds the file's lock from the first read to the
// close: no lock taken and dropped around every transaction, and the write-ahead log's index
// lives in the process's memory rather than in a shared file with locks of its own. Under Wine
// each of those locks was a round trip to the Wine server, about half of a request's. A commit
// is on disk (the log flushed) before it returns, so an answered change survives a crash.
//
// Tables found by a key other than a row number keep their rows in the key's own tree (WITHOUT
// ROWID): a row written is then one page in the write-ahead log, not a page of the rows and one
// of their key's index. The contents kept in the database are the exception (a large row in a
// key's tree spills over more pages).
const char kSchema[] =
    "PRAGMA locking_mode=EXCLUSIVE;"
    "PRAGMA journal_mode=WAL;"
    "PRAGMA wal_autocheckpoint=8000;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO meta VALUES('version', 0);"
    "CREATE TABLE IF NOT EXISTS accounts(account INTEGER PRIMARY KEY, salt BLOB, pw BLOB, total INTEGER,"
    " created INTEGER, modified INTEGER, last_login INTEGER, next_id INTEGER);"
    "CREATE TABLE IF NOT EXISTS credentials(digest BLOB PRIMARY KEY, account INTEGER NOT NULL, created INTEGER);"
    "CREATE TABLE IF NOT EXISTS remembered(digest BLOB PRIMARY KEY, account INTEGER NOT NULL, created INTEGER);"
    "CREATE TABLE IF NOT EXISTS nodes(account INTEGER, id INTEGER, parent INTEGER, name TEXT, is_dir INTEGER,"
    " version INTEGER, ctime INTEGER, mtime INTEGER, size INTEGER, md5 BLOB, sha1 BLOB, dov TEXT,"
    " PRIMARY KEY(account, id));"
    "CREATE UNIQUE INDEX IF NOT EXISTS nodes_name ON nodes(account, parent, name COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS nodes_version ON nodes(account, is_dir, version);"
    "CREATE TABLE IF NOT EXISTS uploads(dov TEXT PRIMARY KEY, account INTEGER, size INTEGER, sha1 BLOB,"
    " md5 BLOB, held INTEGER, complete INTEGER, created INTEGER) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS upload_keys(digest BLOB PRIMARY KEY, dov TEXT, account INTEGER, expires INTEGER)"
    " WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS download_keys(digest BLOB PRIMARY KEY, account INTEGER, file_id INTEGER,"
    " version INTEGER, dov TEXT, size INTEGER, sha1 BLOB, cookie BLOB, expires INTEGER) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS committed(account INTEGER, sha1 BLOB, PRIMARY KEY(account, sha1))"
    " WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS inline_contents(dov TEXT PRIMARY KEY, bytes BLOB NOT NULL);";

// Keep accounts.used equal to the sum of the sizes of the account's files: an inserted file adds
// its size, a deleted one subtracts it, and a size change adds the difference, so 100 bytes
// becoming 250 adds 150. Folders are left out by is_dir=0. They run inside the statement that
// changed nodes, so they commit or roll back with it, and they need the used column that Open
// adds.
const char kUsedTriggers[] =
    "CREATE TRIGGER IF NOT EXISTS used_on_insert AFTER INSERT ON nodes WHEN NEW.is_dir=0 BEGIN"
    " UPDATE accounts SET used=used+NEW.size WHERE account=NEW.account; END;"
    "CREATE TRIGGER IF NOT EXISTS used_on_delete AFTER DELETE ON nodes WHEN OLD.is_dir=0 BEGIN"
    " UPDATE accounts SET used=used-OLD.size WHERE account=OLD.account; END;"
    "CREATE TRIGGER IF NOT EXISTS used_on_size AFTER UPDATE OF size ON nodes WHEN OLD.is_dir=0 BEGIN"
    " UPDATE accounts SET used=used-OLD.size+NEW.size WHERE account=NEW.account; END;";

// The columns ReadNode reads, spliced into statement texts as a literal.
#define LUMO_NODE_COLUMNS "id, parent, name, is_dir, version, ctime, mtime, size, md5, sha1, dov"

// Reads one row in the column order of LUMO_NODE_COLUMNS; the indexes here must follow that list.
// Digests stored with a wrong length read as zeros.
void ReadNode(Stmt& s, Node* n) {
  n->id = static_cast<uint32_t>(s.I(0));
  n->parent = static_cast<uint32_t>(s.I(1));
  n->name = s.T(2);
  n->is_dir = s.I(3) != 0;
  n->version = s.U(4);
  n->ctime = s.U(5);
  n->mtime = s.U(6);
  n->size = s.U(7);
  s.Fixed(8, &n->md5);
  s.Fixed(9, &n->sha1);
  n->dov = s.T(10);
}

// The digest of zero bytes, which Commit demands of an empty file.
Md5 EmptyMd5() {
  Md5 m;
  ComputeMd5("", 0, m.data());
  return m;
}

Sha1 EmptySha1() {
  Sha1 s;
  ComputeSha1("", 0, s.data());
  return s;
}

// Splits "/a/b" into {"a", "b"}; false for empty, "." or ".." components.
bool SplitPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  size_t start = 0;
  // The loop runs once past the last slash, so a final component with no slash after it is still
  // read; empty components from leading, doubled or trailing slashes are skipped. "/a//b/" gives
  // {"a", "b"}, and "" or "/" gives an empty list with true.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (!part.empty()) {
      if (part == "." || part == "..") return false;
      parts->push_back(part);
    }
    start = slash + 1;
  }
  return true;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  // Creates or truncates the file with no sharing while it is written.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit count, so bytes go in pieces of at most 1 MiB; a short write ends
    // the loop as a failure.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    ok = WriteFile(f, bytes.data() + done, want, &wrote, nullptr) && wrote == want;
    done += wrote;
  }
  // On disk before the change that names it is committed.
  ok = ok && FlushFileBuffers(f);
  CloseHandle(f);
  return ok;
}

bool ReadWholeFile(const std::wstring& path, std::string* out) {
  // FILE_SHARE_DELETE lets the content be deleted or renamed while it is being read.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(f, &size) != 0;
  out->clear();
  if (ok) out->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  // Reads until the size taken at the start is reached; a read that returns nothing before then,
  // as when the file shrank, is a failure.
  while (ok && done < out->size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out->size() - done, 1 << 20));
    ok = ReadFile(f, &(*out)[done], want, &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(f);
  return ok;
}

// SHA-1 and MD5 of a file's bytes, read in pieces.
bool DigestFile(const std::wstring& path, Sha1* sha1, Md5* md5) {
  // Both digests are finalized even after a read error, but the result then reports false, and
  // callers treat the digests as unusable.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  Sha1Context sc;
  Sha1Init(&sc);
  Md5Context mc;
  Md5Init(&mc);
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    Sha1Update(&sc, buf.data(), got);
    Md5Update(&mc, buf.data(), got);
  }
  CloseHandle(f);
  Sha1Final(&sc, sha1->data());
  Md5Final(&mc, md5->data());
  return ok;
}

// Gives the file open as `file` (opened with DELETE access) the name `path`, replacing a file
// of that name.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
  // FILE_RENAME_INFO ends in the name's characters, so the buffer is the structure followed by the
  // path; FileNameLength counts bytes and no terminator. ReplaceIfExists lets an existing content
  // of that name be overwritten.
  const size_t name_bytes = path.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, path.data(), name_bytes);
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool IsDovKey(const std::string& text) {
  // Exactly 32 characters of upper-case hex, the form HexUpper gives 16 random bytes; lower case
  // is refused. Content names are checked with it before they become file paths, so no separator
  // or dot can reach one.
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// What one change did beyond the database: contents to delete once it is committed, and the
// account whose heartbeat listeners hear of it.
struct Store::Changes {
  // Content names to drop once the change commits: rows in inline_contents are deleted inside the
  // transaction, files after it.
  std::vector<std::string> garbage;
  // Set by each change that alters the tree, so the listener hears only of those.
  bool tree_changed = false;
};

namespace {

// A transaction that rolls back unless committed.
class Txn {
 public:
  // BEGIN IMMEDIATE takes the write lock at the start, so the reads that decide a change cannot go
  // stale before its writes. When it fails, began_ stays false and Commit reports failure.
  explicit Txn(Store::Db* db) : db_(db) { began_ = db_->Run("BEGIN IMMEDIATE"); }
  ~Txn() {
    if (began_ && !done_) db_->Run("ROLLBACK");
  }
  // done_ is set before committing so the destructor never rolls back again; a failed COMMIT is
  // rolled back right here.
  bool Commit() {
    if (!began_) return false;
    done_ = true;
    if (db_->Run("COMMIT")) return true;
    db_->Run("ROLLBACK");
    return false;
  }

 private:
  Store::Db* db_;
  bool began_ = false;
  bool done_ = false;
};

// Writes inside its scope are not flushed on their own: grants (upload and download keys, the
// bytes of an unfinished upload), which a client asks for again when a crash loses them. The
// next flushed commit takes them to disk with it (the log is written in order). Store lock held.
class Unflushed {
 public:
  // In write-ahead-log mode NORMAL skips the flush at commit while keeping the database
  // consistent. Each caller declares it before its Txn, so the transaction ends first and its
  // commit is the unflushed one before the destructor restores FULL.
  explicit Unflushed(Store::Db* db) : db_(db) { db_->Run("PRAGMA synchronous=NORMAL"); }
  ~Unflushed() { db_->Run("PRAGMA synchronous=FULL"); }
  Unflushed(const Unflushed&) = delete;
  Unflushed& operator=(const Unflushed&) = delete;

 private:
  Store::Db* db_;
};

}  // namespace

// Helpers that run inside a transaction, with the lock held.
namespace {

// Contents no file holds any longer, forgotten in the change's transaction when the database
// held them (the others are files, deleted once the change is committed).
bool ForgetInline(Store::Db* db, const std::vector<std::string>& garbage) {
  // A content kept as a file has no row here, so its delete changes nothing; one loop serves both
  // kinds.
  for (const std::string& dov : garbage) {
    Stmt del(db, "DELETE FROM inline_contents WHERE dov=?");
    del.Text(1, dov);
    if (!del.Run()) return false;
  }
  return true;
}

bool LoadNode(Store::Db* db, uint32_t account, uint32_t id, Node* n) {
  // Nodes are found by account and id together, so an id from one account never reaches another
  // account's tree.
  Stmt s(db, "SELECT " LUMO_NODE_COLUMNS " FROM nodes WHERE account=? AND id=?");
  s.Int(1, account).Int(2, id);
  if (!s.Row()) return false;
  ReadNode(s, n);
  return true;
}

// The child of `parent` named `name` (case-insensitively, as Windows folders compare).
bool FindChild(Store::Db* db, uint32_t account, uint32_t parent, const std::string& name, Node* n) {
  // Uses the NOCASE collation of the unique index nodes_name; it folds only ASCII letters, so
  // "Readme" and "README" collide while names differing in other letters' case do not.
  Stmt s(db, "SELECT " LUMO_NODE_COLUMNS " FROM nodes WHERE account=? AND parent=? AND name=? COLLATE NOCASE");
  s.Int(1, account).Int(2, parent).Text(3, name);
  if (!s.Row()) return false;
  ReadNode(s, n);
  return true;
}

uint64_t NextVersion(Store::Db* db) {
  // One counter for the whole database, not per account, so each change gets a value above every
  // earlier one. 0 comes back when the meta row is missing.
  Stmt up(db, "UPDATE meta SET value=value+1 WHERE name='version'");
  up.Run();
  Stmt s(db, "SELECT value FROM meta WHERE name='version'");
  return s.Row() ? s.U(0) : 0;
}

uint32_t NextId(Store::Db* db, uint32_t account) {
  // Ids come from the account's next_id, which AddAccount sets to 2, and each call takes one. 0
  // means no such account or a failed update, and callers treat id 0 as failure.
  Stmt s(db, "SELECT next_id FROM accounts WHERE account=?");
  s.Int(1, account);
  if (!s.Row()) return 0;
  const uint32_t id = static_cast<uint32_t>(s.I(0));
  // modified is stamped from SQLite's clock, not from Now(), so a clock set with SetClock does not
  // reach it.
  Stmt up(db, "UPDATE accounts SET next_id=next_id+1, modified=strftime('%s','now') WHERE account=?");
  up.Int(1, account);
  if (!up.Run()) return 0;
  return id;
}

bool StampDir(Store::Db* db, uint32_t account, uint32_t id, uint64_t version, uint64_t now) {
  // A folder's version and mtime move with each change inside it, which is how ChangedDirs finds
  // the folder again.
  Stmt s(db, "UPDATE nodes SET version=?, mtime=? WHERE account=? AND id=?");
  s.Int(1, static_cast<int64_t>(version)).Int(2, static_cast<int64_t>(now)).Int(3, account).Int(4, id);
  return s.Run();
}

bool InsertNode(Store::Db* db, uint32_t account, const Node& n) {
  // A duplicate (account, id), or a name colliding under nodes_name, makes Run fail.
  Stmt s(db,
         "INSERT INTO nodes(account, id, parent, name, is_dir, version, ctime, mtime, size, md5, sha1, dov)"
         " VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
  s.Int(1, account).Int(2, n.id).Int(3, n.parent).Text(4, n.name).Int(5, n.is_dir ? 1 : 0);
  s.Int(6, static_cast<int64_t>(n.version)).Int(7, static_cast<int64_t>(n.ctime)).Int(8, static_cast<int64_t>(n.mtime));
  s.Int(9, static_cast<int64_t>(n.size)).Blob(10, n.md5.data(), n.md5.size()).Blob(11, n.sha1.data(), n.sha1.size());
  s.Text(12, n.dov);
  return s.Run();
}

bool UpdatePlace(Store::Db* db, uint32_t account, uint32_t id, uint32_t parent, const std::string& name,
                 uint64_t version, uint64_t now) {
  // Moves and renames in one statement; the unique name index refuses a collision the caller did
  // not catch.
  Stmt s(db, "UPDATE nodes SET parent=?, name=?, version=?, mtime=? WHERE account=? AND id=?");
  s.Int(1, parent).Text(2, name).Int(3, static_cast<int64_t>(version)).Int(4, static_cast<int64_t>(now));
  s.Int(5, account).Int(6, id);
  return s.Run();
}

bool UpdateContent(Store::Db* db, uint32_t account, const Node& n) {
  // Writes only content fields; parent, name and ctime stay. A size change fires used_on_size.
  Stmt s(db, "UPDATE nodes SET version=?, mtime=?, size=?, md5=?, sha1=?, dov=? WHERE account=? AND id=?");
  s.Int(1, static_cast<int64_t>(n.version)).Int(2, static_cast<int64_t>(n.mtime)).Int(3, static_cast<int64_t>(n.size));
  s.Blob(4, n.md5.data(), n.md5.size()).Blob(5, n.sha1.data(), n.sha1.size()).Text(6, n.dov);
  s.Int(7, account).Int(8, n.id);
  return s.Run();
}

void Children(Store::Db* db, uint32_t account, uint32_t parent, std::vector<Node>* out) {
  // Appends to out rather than replacing it: folders first, then by name in the column's default
  // binary order.
  Stmt s(db, "SELECT " LUMO_NODE_COLUMNS " FROM nodes WHERE account=? AND parent=? ORDER BY is_dir DESC, name");
  s.Int(1, account).Int(2, parent);
  while (s.Row()) {
    Node n;
    ReadNode(s, &n);
    out->push_back(n);
  }
}

// Removes `id` and everything beneath it; adds the freed bytes, the count and the contents.
bool RemoveSubtree(Store::Db* db, uint32_t account, const Node& top, uint64_t* freed, uint32_t* count,
                   std::vector<std::string>* garbage) {
  // Depth first with an explicit stack: a folder's children are read before its own row is
  // deleted, while they still point at it. The caller's counter values are added to, not set, and
  // each deleted file row lowers the used space through its trigger.
  std::vector<Node> pending{top};
  while (!pending.empty()) {
    Node n = pending.back();
    pending.pop_back();
    if (n.is_dir) Children(db, account, n.id, &pending);
    *freed += n.size;
    *count += 1;
    if (!n.dov.empty()) garbage->push_back(n.dov);
    Stmt s(db, "DELETE FROM nodes WHERE account=? AND id=?");
    s.Int(1, account).Int(2, n.id);
    if (!s.Run()) return false;
  }
  return true;
}

// True when `node` is `ancestor` or lies beneath it.
bool IsWithin(Store::Db* db, uint32_t account, uint32_t node, uint32_t ancestor) {
  // Walks up the parent chain, stopping at parent 0, at a missing node or after 4096 steps; only
  // meeting `ancestor` on the way gives true. With 9's parents 9 -> 5 -> 1, asking whether 9 is
  // within 5 finds 5 on the second step.
  for (int depth = 0; depth < 4096 && node != 0; ++depth) {
    if (node == ancestor) return true;
    Node n;
    if (!LoadNode(db, account, node, &n)) return false;
    node = n.parent;
  }
  return false;
}

uint64_t UsedSpace(Store::Db* db, uint32_t account) {
  // Reads the sum the triggers keep; 0 for an unknown account.
  Stmt s(db, "SELECT used FROM accounts WHERE account=?");
  s.Int(1, account);
  return s.Row() ? s.U(0) : 0;
}

uint64_t TotalSpace(Store::Db* db, uint32_t account) {
  Stmt s(db, "SELECT total FROM accounts WHERE account=?");
  s.Int(1, account);
  return s.Row() ? s.U(0) : 0;
}

// Whether growing the account by `grow` bytes stays within its space.
bool FitsSpace(Store::Db* db, uint32_t account, uint64_t old_size, uint64_t new_size) {
  // Shrinking or keeping the size always fits; growth must fit in what is left. With total 100 and
  // used 90, a file going from 5 to 20 bytes grows by 15 against 10 free and is refused. The used
  // > total test keeps total - used from wrapping around.
  if (new_size <= old_size) return true;
  const uint64_t total = TotalSpace(db, account);
  const uint64_t used = UsedSpace(db, account);
  if (used > total) return false;
  return new_size - old_size <= total - used;
}

// The version a reply reports for a directory the client named: the new one when the client's
// view was current, else the client's own, so that its record stays behind and the next
// change-list run lists the directory again.
uint64_t Reported(uint64_t client_version, uint64_t server_before, uint64_t now_version) {
  // Client 7, server 7 before and change 12 gives 12; client 5 with server 7 gives 5.
  return client_version == server_before ? now_version : client_version;
}

bool SameContent(const Node& n, uint64_t size, const Md5& md5, const Sha1& sha1) {
  // Folders never match; a file matches only on equal size and both digests.
  return !n.is_dir && n.size == size && n.md5 == md5 && n.sha1 == sha1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Seconds since 1970 from the system clock. Not the C library's time(): under Wine it looks up
// the time zone (and so reads /etc/localtime) on every call, twice per request here.
uint64_t SystemSeconds() {
  // FILETIME counts 100-nanosecond ticks since 1601; dividing by 10,000,000 gives seconds, and
  // subtracting the seconds from 1601 to 1970 gives Unix time.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kTicksPerSecond = 10000000, kEpochSeconds = 11644473600ull;  // 1601 -> 1970
  return ticks / kTicksPerSecond - kEpochSeconds;
}

}  // namespace

// Now() calls clock_, so SetClock changes every stamp and expiry this store computes except the
// modified stamp NextId takes from SQLite.
Store::Store() : clock_(SystemSeconds) {}

// What this process keeps between chunks of one upload: the open part file, how many bytes it
// holds, and running digests that cover the part only when the session began at offset 0.
struct Store::UploadSession {
  ScopedKernelHandle file;
  uint64_t held = 0;
  bool digests_from_start = false;  // the contexts cover [0, held)
  Sha1Context sha1;
  Md5Context md5;
  // The value of session_uses_ at the last use; the smallest is dropped first when the session
  // table is full.
  uint64_t last_use = 0;
};

Store::~Store() {}

// Sessions and the credential cache go with the database, so a later Open starts with neither.
void Store::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  sessions_.clear();
  credentials_seen_.clear();
  db_.reset();
}

Store::UploadSession* Store::SessionAt(const std::string& dov, uint64_t held) {
  // Returns the existing session only when its part holds exactly `held` bytes; any other offset
  // drops it and opens the part again, set to `held` bytes. Store lock held.
  auto found = sessions_.find(dov);
  if (found != sessions_.end() && found->second->held == held) {
    found->second->last_use = ++session_uses_;
    return found->second.get();
  }
  CloseSession(dov);
  // At the limit the least recently used session, the smallest last_use, is dropped to make room.
  if (sessions_.size() >= kMaxUploadSessions) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second->last_use < oldest->second->last_use) oldest = it;
    sessions_.erase(oldest);
  }
  std::unique_ptr<UploadSession> session(new UploadSession);
  const std::wstring part = PartPath(dov);
  // DELETE: the whole part takes its content name through this handle (RenameOpenFile).
  HANDLE opened =
      CreateFileW(part.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // With OPEN_ALWAYS, GetLastError reports ERROR_ALREADY_EXISTS when the part was already there;
  // it is read right after the call, before anything else can change it.
  const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
  session->file.Reset(opened);
  if (!session->file.valid()) return nullptr;
  // Bytes beyond what the database records (a chunk cut short by a stop) are not content. A part
  // made just now holds none.
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(held);
  // A part created just now at offset 0 needs no cut; every other part is set to exactly `held`
  // bytes, leaving the file pointer there for the next write.
  if (!(made && held == 0) &&
      (!SetFilePointerEx(session->file.get(), pos, nullptr, FILE_BEGIN) || !SetEndOfFile(session->file.get())))
    return nullptr;
  session->held = held;
  // Digests taken on the way are whole only if the session saw every byte from 0; a session begun
  // later leaves the full file to be digested once it is complete.
  session->digests_from_start = held == 0;
  Sha1Init(&session->sha1);
  Md5Init(&session->md5);
  session->last_use = ++session_uses_;
  UploadSession* raw = session.get();
  sessions_[dov] = std::move(session);
  return raw;
}

void Store::CloseSession(const std::string& dov) { sessions_.erase(dov); }

uint64_t Store::Now() { return clock_(); }

void Store::SetClock(Clock clock) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = std::move(clock);
}

void Store::SetChangeListener(ChangeListener listener) {
  std::lock_guard<std::mutex> hold(lock_);
  listener_ = std::move(listener);
}

void Store::SetGrantLifetime(uint64_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  grant_lifetime_ = seconds;
}

// The listener is copied under the lock and called after it is released, so a listener may call
// back into the Store without deadlocking on lock_.
void Store::Notify(uint32_t account) {
  ChangeListener listener;
  {
    std::lock_guard<std::mutex> hold(lock_);
    listener = listener_;
  }
  if (listener) listener(account);
}

std::wstring Store::ContentPath(const std::string& dov) const {
  // Contents sit in folders named by their first two characters: a content name beginning "7F"
  // lies in content\7F\. Callers check IsDovKey first.
  const std::wstring name = Utf8ToWide(dov);
  return data_dir_ + L"\\content\\" + name.substr(0, 2) + L"\\" + name;
}

std::wstring Store::NewContentPath(const std::string& dov) {
  // Each folder is made once per run (under Wine every make is a round trip to the Wine server
  // and a look-up of each folder of the path); one that exists already is left as it is.
  const std::string shard = dov.substr(0, 2);
  std::lock_guard<std::mutex> hold(shards_lock_);
  if (shards_made_.count(shard) == 0) {
    CreateDirectoryW((data_dir_ + L"\\content\\" + Utf8ToWide(shard)).c_str(), nullptr);
    shards_made_.insert(shard);
  }
  return ContentPath(dov);
}

namespace {

// The contents a data folder made before the 256 folders kept in the content folder itself,
// moved into theirs.
bool ShardContents(const std::wstring& content) {
  WIN32_FIND_DATAW found;
  // A search that finds nothing, as for a missing folder, counts as success.
  HANDLE search = FindFirstFileW((content + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // Folders and files whose names are not content names stay where they are; a failed move is
    // remembered, and the rest are still moved.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsDovKey(WideToUtf8(name))) continue;
    CreateDirectoryW((content + L"\\" + name.substr(0, 2)).c_str(), nullptr);
    ok = MoveFileExW((content + L"\\" + name).c_str(), (content + L"\\" + name.substr(0, 2) + L"\\" + name).c_str(),
                     MOVEFILE_REPLACE_EXISTING) && ok;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

}  // namespace

std::wstring Store::PartPath(const std::string& dov) const {
  return data_dir_ + L"\\uploads\\" + Utf8ToWide(dov) + L".part";
}

bool Store::Open(const std::wstring& data_dir, std::string* error) {
  // Runs folders, migration of flat contents, database, schema and added columns in that order; a
  // failure after the database opened drops it, so db_ stays null, which every database method
  // checks.
  std::lock_guard<std::mutex> hold(lock_);
  data_dir_ = data_dir;
  credentials_seen_.clear();
  {
    std::lock_guard<std::mutex> shards(shards_lock_);
    shards_made_.clear();
  }
  while (!data_dir_.empty() && (data_dir_.back() == L'\\' || data_dir_.back() == L'/')) data_dir_.pop_back();
  // Trailing separators have been stripped, so each joined path gets exactly one backslash. A
  // folder that exists makes CreateDirectoryW fail, which is not checked; only the content
  // folder's presence is tested below.
  CreateDirectoryW(data_dir_.c_str(), nullptr);
  CreateDirectoryW((data_dir_ + L"\\content").c_str(), nullptr);
  CreateDirectoryW((data_dir_ + L"\\uploads").c_str(), nullptr);
  if (GetFileAttributesW((data_dir_ + L"\\content").c_str()) == INVALID_FILE_ATTRIBUTES ||
      !ShardContents(data_dir_ + L"\\content")) {
    *error = "cannot create the data folder " + WideToUtf8(data_dir_);
    return false;
  }
  db_.reset(new Db);
  if (!db_->Open(data_dir_ + L"\\devserver.db")) {
    *error = "cannot open the database: " + db_->Error();
    db_.reset();
    return false;
  }
  if (!db_->Exec(kSchema)) {
    *error = "cannot create the schema: " + db_->Error();
    db_.reset();
    return false;
  }
  // Data folders made before sign-on by password block lack its column; their accounts sign on
  // by password only.
  db_->Exec("ALTER TABLE accounts ADD COLUMN pwblock BLOB;");
  // The bytes an account's files hold, kept by the database itself as files come, change and go
  // (summing them on every upload request and commit was the largest cost of both). Folders
  // made before it get the sum once.
  bool kept = false;
  {
    // Adding used, filling it and creating its triggers share one transaction, so a folder never
    // keeps a used column without the triggers that maintain it. When the ALTER fails because the
    // column exists, the sum is skipped and only the triggers, created if missing, are run.
    Txn txn(db_.get());
    bool summed = true;
    if (db_->Exec("ALTER TABLE accounts ADD COLUMN used INTEGER NOT NULL DEFAULT 0;")) {
      summed = db_->Exec("UPDATE accounts SET used=(SELECT COALESCE(SUM(size),0) FROM nodes"
                         " WHERE nodes.account=accounts.account AND is_dir=0);");
    }
    kept = summed && db_->Exec(kUsedTriggers) && txn.Commit();
  }
  if (!kept) {
    *error = "cannot keep the used space: " + db_->Error();
    db_.reset();
    return false;
  }
  return true;
}

// A name is refused when empty, not valid UTF-8, longer than kMaxNameUtf16 UTF-16 units, or not
// accepted by IsValidServerName. Callers treat any non-zero result as a refusal and return it as
// is.
uint16_t Store::CheckName(const std::string& name, bool is_dir) {
  if (name.empty()) return is_dir ? kDirNameNull : kFileNameNull;
  const std::wstring wide = Utf8ToWide(name);
  // Invalid UTF-8 does not survive the round trip.
  if (wide.empty() || WideToUtf8(wide) != name) return kOther;
  if (wide.size() > kMaxNameUtf16) return kOther;
  // The same rule the client applies to names it receives: whatever the server stores can
  // become a path component of a sync folder.
  if (!DiskNetWork::IsValidServerName(wide)) return kOther;
  return kOk;
}

// ---- accounts --------------------------------------------------------------------------------

uint16_t Store::AddAccount(uint32_t account, const std::string& password, uint64_t total_space) {
  // Account 0 is refused.
  if (account == 0) return kOther;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!db_) return kOther;
    Txn txn(db_.get());
    Stmt exists(db_.get(), "SELECT 1 FROM accounts WHERE account=?");
    exists.Int(1, account);
    // Returning here leaves the Txn uncommitted, so its destructor rolls back; nothing has been
    // written.
    if (exists.Row()) return kAccountExists;
    // Each account gets its own 16-byte salt; the password and its password block are both stored
    // only as salted digests.
    const std::vector<uint8_t> salt = RandomBytes(16);
    const uint64_t now = Now();
    // last_login starts at 0, and next_id at 2, so the first folder or file made in the account
    // gets id 2.
    Stmt s(db_.get(),
           "INSERT INTO accounts(account, salt, pw, total, created, modified, last_login, next_id, pwblock)"
           " VALUES(?,?,?,?,?,?,0,2,?)");
    s.Int(1, account).Blob(2, salt).Blob(3, PasswordDigest(password, salt));
    s.Int(4, static_cast<int64_t>(total_space)).Int(5, static_cast<int64_t>(now)).Int(6, static_cast<int64_t>(now));
    s.Blob(7, PasswordDigest(PasswordBlockText(PasswordBlockOf(password)), salt));
    if (!s.Run()) return kOther;
    Node root;
    root.id = kRootId;
    root.is_dir = true;
    // The root is a folder with a version of its own from the global counter; its parent and name
    // keep their defaults.
    root.version = NextVersion(db_.get());
    root.ctime = root.mtime = now;
    if (!InsertNode(db_.get(), account, root) || !txn.Commit()) return kOther;
  }
  Notify(account);
  return kOk;
}

bool Store::CheckPassword(uint32_t account, const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt s(db_.get(), "SELECT salt, pw FROM accounts WHERE account=?");
  s.Int(1, account);
  if (!s.Row()) return false;
  // An unknown account and a wrong password both give false; the digests are compared in constant
  // time.
  return ConstantTimeEqual(PasswordDigest(password, s.B(0)), s.B(1));
}

bool Store::MintCredential(uint32_t account, std::string* credential_hex) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt exists(db_.get(), "SELECT 1 FROM accounts WHERE account=?");
  exists.Int(1, account);
  if (!exists.Row()) return false;
  // 32 random bytes; only their digest is stored, so the hex handed back is the one copy that
  // signs on. Each call mints a new credential and earlier ones stay valid.
  const std::vector<uint8_t> credential = RandomBytes(32);
  const std::vector<uint8_t> digest = TokenDigest(credential.data(), credential.size());
  Stmt s(db_.get(), "INSERT INTO credentials(digest, account, created) VALUES(?,?,?)");
  s.Blob(1, digest).Int(2, account).Int(3, static_cast<int64_t>(Now()));
  if (!s.Run()) return false;
  *credential_hex = HexUpper(credential);
  return true;
}

bool Store::CheckCredential(uint32_t account, const std::vector<uint8_t>& credential) {
  // Empty or over-long credentials are refused before hashing and without taking the lock.
  if (credential.empty() || credential.size() > kMaxCredentialBytes) return false;
  const std::vector<uint8_t> digest = TokenDigest(credential.data(), credential.size());
  const std::string key(digest.begin(), digest.end());
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  // Every protocol request carries its credential: the ones seen are remembered (by digest, as
  // the database keeps them; a credential is never taken back, and only this process writes the
  // database while it runs).
  auto seen = credentials_seen_.find(key);
  // A cached credential of another account still answers false for this one.
  if (seen != credentials_seen_.end()) return seen->second == account;
  Stmt s(db_.get(), "SELECT account FROM credentials WHERE digest=?");
  s.Blob(1, digest);
  if (!s.Row()) return false;
  const uint32_t owner = static_cast<uint32_t>(s.I(0));
  // The cache is bounded by clearing it whole when full. Unknown credentials are never cached, so
  // one minted later is still found.
  if (credentials_seen_.size() >= kMaxCredentialsSeen) credentials_seen_.clear();
  credentials_seen_.emplace(key, owner);
  return owner == account;
}

bool Store::CheckPasswordBlock(uint32_t account, const std::vector<uint8_t>& block) {
  // Only a block of exactly kPasswordBlockBytes is tried; accounts whose pwblock is empty, from
  // folders made before the column, never sign on this way.
  if (block.size() != kPasswordBlockBytes) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt s(db_.get(), "SELECT salt, pwblock FROM accounts WHERE account=?");
  s.Int(1, account);
  if (!s.Row() || s.B(1).empty()) return false;
  return ConstantTimeEqual(PasswordDigest(PasswordBlockText(block), s.B(0)), s.B(1));
}

bool Store::MintRemembered(uint32_t account, std::string* remembered_hex) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt exists(db_.get(), "SELECT 1 FROM accounts WHERE account=?");
  exists.Int(1, account);
  if (!exists.Row()) return false;
  // Remembered credentials live in their own table, so a ticket credential is not accepted as one,
  // nor the reverse; unlike credentials, none is cached.
  const std::vector<uint8_t> remembered = RandomBytes(32);
  Stmt s(db_.get(), "INSERT INTO remembered(digest, account, created) VALUES(?,?,?)");
  s.Blob(1, TokenDigest(remembered.data(), remembered.size())).Int(2, account).Int(3, static_cast<int64_t>(Now()));
  if (!s.Run()) return false;
  *remembered_hex = HexUpper(remembered);
  return true;
}

bool Store::CheckRemembered(uint32_t account, const std::vector<uint8_t>& remembered) {
  if (remembered.empty() || remembered.size() > kMaxCredentialBytes) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt s(db_.get(), "SELECT account FROM remembered WHERE digest=?");
  s.Blob(1, TokenDigest(remembered.data(), remembered.size()));
  // An unknown digest and another account's digest both give false.
  return s.Row() && static_cast<uint32_t>(s.I(0)) == account;
}

bool Store::GetAccount(uint32_t account, AccountInfo* info) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return false;
  Stmt s(db_.get(), "SELECT total, created, modified, last_login FROM accounts WHERE account=?");
  s.Int(1, account);
  if (!s.Row()) return false;
  info->account = account;
  info->total_space = s.U(0);
  info->created = s.U(1);
  info->modified = s.U(2);
  info->last_login = s.U(3);
  info->used_space = UsedSpace(db_.get(), account);
  Stmt c(db_.get(), "SELECT COUNT(*) FROM nodes WHERE account=?");
  c.Int(1, account);
  // node_count counts every node of the account, the root and folders included.
  info->node_count = c.Row() ? static_cast<uint32_t>(c.I(0)) : 0;
  return true;
}

void Store::NoteLogin(uint32_t account) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return;
  Stmt s(db_.get(), "UPDATE accounts SET last_login=? WHERE account=?");
  s.Int(1, static_cast<int64_t>(Now())).Int(2, account);
  // A failed update is not reported.
  s.Run();
}

uint64_t Store::CurrentVersion() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return 0;
  Stmt s(db_.get(), "SELECT value FROM meta WHERE name='version'");
  return s.Row() ? s.U(0) : 0;
}

void Store::CommittedContents(uint32_t account, std::vector<Sha1>* contents) {
  contents->clear();
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return;
  Stmt s(db_.get(), "SELECT sha1 FROM committed WHERE account=? ORDER BY sha1");
  s.Int(1, account);
  while (s.Row()) {
    const std::vector<uint8_t> bytes = s.B(0);
    Sha1 sha1 = {};
    // A stored digest of the wrong length is skipped. Deleting or replacing a file here leaves its
    // committed row, so the list holds every content committed for the account.
    if (bytes.size() != sha1.size()) continue;
    std::copy(bytes.begin(), bytes.end(), sha1.begin());
    contents->push_back(sha1);
  }
}

uint64_t Store::MaxDirVersion(uint32_t account) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return 0;
  // COALESCE gives 0 when the account has no folders or does not exist.
  Stmt s(db_.get(), "SELECT COALESCE(MAX(version),0) FROM nodes WHERE account=? AND is_dir=1");
  s.Int(1, account);
  return s.Row() ? s.U(0) : 0;
}

// ---- reading ---------------------------------------------------------------------------------

bool Store::GetNode(uint32_t account, uint32_t id, Node* node) {
  std::lock_guard<std::mutex> hold(lock_);
  return db_ && LoadNode(db_.get(), account, id, node);
}

uint16_t Store::ListDir(uint32_t account, uint32_t dir, Node* self, std::vector<Node>* dirs,
                        std::vector<Node>* files) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return kOther;
  // self is filled before the type test, so it holds the node even when that is a file and the
  // status is kNotExistDirId.
  if (!LoadNode(db_.get(), account, dir, self) || !self->is_dir) return kNotExistDirId;
  std::vector<Node> all;
  Children(db_.get(), account, dir, &all);
  for (const Node& n : all) (n.is_dir ? dirs : files)->push_back(n);
  return kOk;
}

void Store::ChangedDirs(uint32_t account, uint64_t since, std::vector<Node>* dirs) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return;
  // The bound is inclusive: since 12 lists folders at version 12 too. Results are appended in id
  // order.
  Stmt s(db_.get(), "SELECT " LUMO_NODE_COLUMNS " FROM nodes WHERE account=? AND is_dir=1 AND version>=? ORDER BY id");
  s.Int(1, account).Int(2, static_cast<int64_t>(since));
  while (s.Row()) {
    Node n;
    ReadNode(s, &n);
    dirs->push_back(n);
  }
}

// ---- tree changes ----------------------------------------------------------------------------

// Runs `body` in a transaction under the lock; on success deletes the garbage contents and
// tells the listener. `body` returns a status; anything but kOk rolls back.
#define LUMO_STORE_CHANGE(account, ...)                                   \
  uint16_t status = kOther;                                                \
  Changes changes;                                                         \
  {                                                                        \
    std::lock_guard<std::mutex> hold(lock_);                               \
    if (!db_) return kOther;                                               \
    Txn txn(db_.get());                                                    \
    status = [&]() -> uint16_t __VA_ARGS__();                                 \
    if (status == kOk && !ForgetInline(db_.get(), changes.garbage)) status = kOther; \
    if (status == kOk && !txn.Commit()) status = kOther;                   \
    if (status == kOk) {                                                   \
      for (const std::string& dov : changes.garbage) {                     \
        DeleteFileW(ContentPath(dov).c_str());                             \
      }                                                                    \
    }                                                                      \
  }                                                                        \
  if (status == kOk && changes.tree_changed) Notify(account);              \
  return status;

uint16_t Store::CreateDir(uint32_t account, uint32_t parent, uint64_t parent_version, const std::string& name,
                          ChangeResult* result) {
  // Inside LUMO_STORE_CHANGE a return leaves only the body's lambda and sets status: anything but
  // kOk rolls back, while kOk commits, deletes garbage files and notifies. The new folder takes
  // the next id and the next version, and its parent is stamped with that same version.
  LUMO_STORE_CHANGE(account, {
    const uint16_t bad = CheckName(name, true);
    if (bad) return bad;
    Db* db = db_.get();
    Node p;
    if (!LoadNode(db, account, parent, &p) || !p.is_dir) return kNotExistDirId;
    Node other;
    if (FindChild(db, account, parent, name, &other)) return other.is_dir ? kExistDirName : kExistFileName;
    const uint64_t now = Now();
    Node n;
    n.id = NextId(db, account);
    n.parent = parent;
    n.name = name;
    n.is_dir = true;
    n.version = NextVersion(db);
    n.ctime = n.mtime = now;
    if (n.id == 0 || !InsertNode(db, account, n) || !StampDir(db, account, parent, n.version, now)) return kOther;
    result->id = n.id;
    result->version = n.version;
    result->ctime = now;
    result->src_need_update = parent_version != p.version;
    result->parent_version = Reported(parent_version, p.version, n.version);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::DeleteDir(uint32_t account, uint32_t dir, uint32_t parent, uint64_t parent_version,
                          const std::string& name, ChangeResult* result) {
  // The root cannot go. The client must name the folder's current parent and exact name, compared
  // with case unlike FindChild, or it gets kFileConflict; the folder's own version is not checked.
  // The parent is stamped with the version taken before the removal.
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node d, p;
    if (!LoadNode(db, account, dir, &d) || !d.is_dir) return kNotExistDirId;
    if (dir == kRootId) return kNoPermission;
    if (d.parent != parent || d.name != name) return kFileConflict;
    if (!LoadNode(db, account, parent, &p)) return kNotExistDirId;
    const uint64_t v = NextVersion(db);
    if (!RemoveSubtree(db, account, d, &result->space_freed, &result->removed, &changes.garbage)) return kOther;
    if (!StampDir(db, account, parent, v, Now())) return kOther;
    result->id = dir;
    result->src_need_update = parent_version != p.version;
    result->parent_version = Reported(parent_version, p.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::RenameDir(uint32_t account, uint32_t dir, uint32_t parent, uint64_t parent_version,
                          uint64_t dir_version, const std::string& new_name, ChangeResult* result) {
  // A folder may be renamed to a case variant of its own name, because the collision found is
  // itself. The folder and its parent both take the change's version; dir_need_update reports a
  // stale view of the folder.
  LUMO_STORE_CHANGE(account, {
    const uint16_t bad = CheckName(new_name, true);
    if (bad) return bad;
    Db* db = db_.get();
    Node d, p, other;
    if (!LoadNode(db, account, dir, &d) || !d.is_dir) return kNotExistDirId;
    if (dir == kRootId) return kNoPermission;
    if (d.parent != parent) return kFileConflict;
    if (!LoadNode(db, account, parent, &p)) return kNotExistDirId;
    if (FindChild(db, account, parent, new_name, &other) && other.id != dir) {
      return other.is_dir ? kExistDirName : kExistFileName;
    }
    const uint64_t now = Now();
    const uint64_t v = NextVersion(db);
    if (!UpdatePlace(db, account, dir, parent, new_name, v, now) || !StampDir(db, account, parent, v, now)) return kOther;
    result->id = dir;
    result->src_need_update = parent_version != p.version;
    result->dir_need_update = dir_version != d.version;
    result->parent_version = Reported(parent_version, p.version, v);
    result->version = Reported(dir_version, d.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::MoveDir(uint32_t account, uint32_t dir, uint32_t src, uint64_t src_version, uint32_t dst,
                        uint64_t dst_version, uint64_t dir_version, const std::string& name, ChangeResult* result) {
  // The folder keeps its name while src and dst are both stamped. Moving it into itself or below
  // it is refused through IsWithin, since that would cut the subtree off from the root;
  // dst_need_update also reports a stale view of the folder itself.
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node d, s, t, other;
    if (!LoadNode(db, account, dir, &d) || !d.is_dir) return kNotExistDirId;
    if (dir == kRootId) return kNoPermission;
    if (d.parent != src || d.name != name) return kFileConflict;
    if (!LoadNode(db, account, src, &s)) return kNotExistDirId;
    if (!LoadNode(db, account, dst, &t) || !t.is_dir) return kNotExistDirId;
    if (IsWithin(db, account, dst, dir)) return kOther;  // into itself or beneath itself
    if (FindChild(db, account, dst, d.name, &other) && other.id != dir) {
      return other.is_dir ? kExistDirName : kExistFileName;
    }
    const uint64_t now = Now();
    const uint64_t v = NextVersion(db);
    if (!UpdatePlace(db, account, dir, dst, d.name, v, now) || !StampDir(db, account, src, v, now) ||
        !StampDir(db, account, dst, v, now)) {
      return kOther;
    }
    result->id = dir;
    result->src_need_update = src_version != s.version;
    result->dst_need_update = dst_version != t.version || dir_version != d.version;
    result->parent_version = Reported(src_version, s.version, v);
    result->dst_parent_version = Reported(dst_version, t.version, v);
    result->version = Reported(dir_version, d.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::DeleteFileEntry(uint32_t account, uint32_t file, uint32_t parent, uint64_t parent_version,
                           const std::string& name, uint64_t file_version, ChangeResult* result) {
  // Unlike folders, a file is deleted only when the client names its current version too, so a
  // file changed meanwhile is kept.
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node f, p;
    if (!LoadNode(db, account, file, &f) || f.is_dir) return kNotExistFileId;
    if (f.parent != parent || f.version != file_version || f.name != name) return kFileConflict;
    if (!LoadNode(db, account, parent, &p)) return kNotExistDirId;
    const uint64_t v = NextVersion(db);
    if (!RemoveSubtree(db, account, f, &result->space_freed, &result->removed, &changes.garbage)) return kOther;
    if (!StampDir(db, account, parent, v, Now())) return kOther;
    result->id = file;
    result->src_need_update = parent_version != p.version;
    result->parent_version = Reported(parent_version, p.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::RenameFile(uint32_t account, uint32_t file, uint32_t parent, uint64_t parent_version,
                           const std::string& old_name, uint64_t file_version, const std::string& new_name,
                           ChangeResult* result) {
  // The file's version moves to the change's, and result->version reports it whatever the client's
  // view was.
  LUMO_STORE_CHANGE(account, {
    const uint16_t bad = CheckName(new_name, false);
    if (bad) return bad;
    Db* db = db_.get();
    Node f, p, other;
    if (!LoadNode(db, account, file, &f) || f.is_dir) return kNotExistFileId;
    if (f.parent != parent || f.version != file_version || f.name != old_name) return kFileConflict;
    if (!LoadNode(db, account, parent, &p)) return kNotExistDirId;
    if (FindChild(db, account, parent, new_name, &other) && other.id != file) {
      return other.is_dir ? kExistDirName : kExistFileName;
    }
    const uint64_t now = Now();
    const uint64_t v = NextVersion(db);
    if (!UpdatePlace(db, account, file, parent, new_name, v, now) || !StampDir(db, account, parent, v, now)) {
      return kOther;
    }
    result->id = file;
    result->version = v;
    result->src_need_update = parent_version != p.version;
    result->parent_version = Reported(parent_version, p.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::MoveFileEntry(uint32_t account, uint32_t file, uint32_t src, uint64_t src_version, uint32_t dst,
                         uint64_t dst_version, uint64_t file_version, const std::string& name, ChangeResult* result) {
  // Both parents are stamped with the change's version, and the file keeps its name.
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node f, s, t, other;
    if (!LoadNode(db, account, file, &f) || f.is_dir) return kNotExistFileId;
    if (f.parent != src || f.version != file_version || f.name != name) return kFileConflict;
    if (!LoadNode(db, account, src, &s)) return kNotExistDirId;
    if (!LoadNode(db, account, dst, &t) || !t.is_dir) return kNotExistDirId;
    if (FindChild(db, account, dst, f.name, &other) && other.id != file) {
      return other.is_dir ? kExistDirName : kExistFileName;
    }
    const uint64_t now = Now();
    const uint64_t v = NextVersion(db);
    if (!UpdatePlace(db, account, file, dst, f.name, v, now) || !StampDir(db, account, src, v, now) ||
        !StampDir(db, account, dst, v, now)) {
      return kOther;
    }
    result->id = file;
    result->version = v;
    result->src_need_update = src_version != s.version;
    result->dst_need_update = dst_version != t.version;
    result->parent_version = Reported(src_version, s.version, v);
    result->dst_parent_version = Reported(dst_version, t.version, v);
    changes.tree_changed = true;
    return kOk;
  })
}

// ---- content roads ---------------------------------------------------------------------------

namespace {

// Checks shared by the upload and continue requests. On success *target is the file the
// upload replaces (id 0 for a new file).
uint16_t CheckUploadTarget(Store::Db* db, uint32_t account, const UploadAsk& ask, Node* target) {
  // kContentStored means the same bytes already sit under that name or id, so nothing need be
  // sent; *target is then that file.
  const uint16_t bad = Store::CheckName(ask.name, false);
  if (bad) return bad;
  if (ask.size > kMaxFileSize) return kOther;
  Node p;
  if (!LoadNode(db, account, ask.parent, &p) || !p.is_dir) return kNotExistDirId;
  *target = Node();
  // A new file may not take a name in use unless that file already holds the same content.
  if (ask.file_id == 0) {
    Node other;
    if (FindChild(db, account, ask.parent, ask.name, &other)) {
      if (SameContent(other, ask.size, ask.md5, ask.sha1)) {
        *target = other;
        return kContentStored;
      }
      return kExistFileName;
    }
  } else {
    if (!LoadNode(db, account, ask.file_id, target) || target->is_dir) return kNotExistFileId;
    if (target->parent != ask.parent || target->version != ask.file_version || target->name != ask.name) {
      return kFileConflict;
    }
    if (SameContent(*target, ask.size, ask.md5, ask.sha1)) return kContentStored;
  }
  // Space is checked against the growth over the file replaced; for a new file target is an empty
  // Node whose size counts as 0.
  if (!FitsSpace(db, account, target->size, ask.size)) return kExceedSpace;
  return kOk;
}

bool IssueUploadKey(Store::Db* db, uint32_t account, const std::string& dov, uint64_t expires,
                    std::vector<uint8_t>* key) {
  *key = RandomNonZeroBytes(16);
  Stmt s(db, "INSERT INTO upload_keys(digest, dov, account, expires) VALUES(?,?,?,?)");
  s.Blob(1, TokenDigest(key->data(), key->size())).Text(2, dov).Int(3, account).Int(4, static_cast<int64_t>(expires));
  return s.Run();
}

}  // namespace

uint16_t Store::BeginUpload(uint32_t account, const UploadAsk& ask, UploadGrant* grant) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return kOther;
  Db* db = db_.get();
  // Grants are written unflushed; the Unflushed is declared before the Txn so the commit happens
  // under it. An empty file gets no upload row, no key and no content name, since its commit needs
  // none.
  Unflushed unflushed(db);
  Txn txn(db);
  Node target;
  const uint16_t status = CheckUploadTarget(db, account, ask, &target);
  grant->ctime = Now();
  grant->file_id = ask.file_id;
  // Returns before committing, so the Txn rolls back, but nothing was written; the grant names the
  // file already holding the content.
  if (status == kContentStored) {
    grant->file_id = target.id;
    grant->dov = target.dov;
    return status;
  }
  if (status != kOk) return status;
  if (ask.size > 0) {
    // A fresh content name: 16 random bytes in upper-case hex, the 32 characters IsDovKey accepts.
    grant->dov = HexUpper(RandomBytes(16));
    Stmt s(db,
           "INSERT INTO uploads(dov, account, size, sha1, md5, held, complete, created) VALUES(?,?,?,?,?,0,0,?)");
    // 20 and 16 are the SHA-1 and MD5 lengths; the MD5 stored here is replaced by that of the
    // bytes received once the upload completes.
    s.Text(1, grant->dov).Int(2, account).Int(3, static_cast<int64_t>(ask.size)).Blob(4, ask.sha1.data(), 20);
    s.Blob(5, ask.md5.data(), 16).Int(6, static_cast<int64_t>(grant->ctime));
    if (!s.Run()) return kOther;
    if (!IssueUploadKey(db, account, grant->dov, grant->ctime + grant_lifetime_, &grant->upload_key)) return kOther;
  }
  return txn.Commit() ? kOk : kOther;
}

uint16_t Store::ContinueUpload(uint32_t account, const UploadAsk& ask, UploadGrant* grant) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return kOther;
  Db* db = db_.get();
  Unflushed unflushed(db);
  Txn txn(db);
  Node target;
  uint16_t status = CheckUploadTarget(db, account, ask, &target);
  // The continue request knows no "already stored": the content goes up again or resumes.
  if (status == kContentStored) status = kOk;
  if (status != kOk) return status;
  // Resumes only an upload row of this account whose size and SHA-1 match the ask, issuing a new
  // key each time; earlier keys stay until they expire or the commit deletes them.
  if (!IsDovKey(ask.dov)) return kDovFail;
  Stmt s(db, "SELECT size, sha1, complete FROM uploads WHERE dov=? AND account=?");
  s.Text(1, ask.dov).Int(2, account);
  if (!s.Row()) return kDovFail;
  Sha1 sha1;
  s.Fixed(1, &sha1);
  if (s.U(0) != ask.size || sha1 != ask.sha1) return kDovFail;
  const bool complete = s.I(2) != 0;
  grant->file_id = ask.file_id;
  grant->dov = ask.dov;
  grant->ctime = Now();
  if (!IssueUploadKey(db, account, ask.dov, grant->ctime + grant_lifetime_, &grant->upload_key)) return kOther;
  if (!txn.Commit()) return kOther;
  // kContUploadComplete tells the client every byte is there and only the commit remains.
  return complete ? kContUploadComplete : kOk;
}

uint16_t Store::Commit(uint32_t account, const CommitAsk& ask, ChangeResult* result) {
  LUMO_STORE_CHANGE(account, {
    const uint16_t bad = CheckName(ask.name, false);
    if (bad) return bad;
    Db* db = db_.get();
    Node p;
    if (!LoadNode(db, account, ask.parent, &p) || !p.is_dir) return kNotExistDirId;
    std::string dov;
    if (ask.size == 0) {
      // An empty file needs the digests of zero bytes and gets no content name.
      if (ask.sha1 != EmptySha1() || ask.md5 != EmptyMd5()) return kDovFail;
    } else {
      if (!IsDovKey(ask.dov)) return kDovFail;
      Stmt s(db, "SELECT size, sha1, md5, complete FROM uploads WHERE dov=? AND account=?");
      s.Text(1, ask.dov).Int(2, account);
      if (!s.Row()) return kDovFail;
      Sha1 sha1;
      Md5 md5;
      s.Fixed(1, &sha1);
      s.Fixed(2, &md5);
      // A non-empty file needs a complete upload row of this account whose size and both digests
      // equal the ask.
      if (s.U(0) != ask.size || sha1 != ask.sha1 || md5 != ask.md5 || s.I(3) == 0) return kDovFail;
      dov = ask.dov;
    }
    const uint64_t now = Now();
    Node n;
    if (ask.file_id == 0) {
      Node other;
      if (FindChild(db, account, ask.parent, ask.name, &other)) return kExistFileName;
      // A new file grows the account by its whole size.
      if (!FitsSpace(db, account, 0, ask.size)) return kExceedSpace;
      n.id = NextId(db, account);
      n.parent = ask.parent;
      n.name = ask.name;
      n.ctime = now;
    } else {
      if (!LoadNode(db, account, ask.file_id, &n) || n.is_dir) return kNotExistFileId;
      if (n.parent != ask.parent || n.version != ask.file_version || n.name != ask.name) return kFileConflict;
      if (!FitsSpace(db, account, n.size, ask.size)) return kExceedSpace;
      // The replaced content becomes garbage only when its name differs; LUMO_STORE_CHANGE removes
      // it after commit. The content's SHA-1 is then recorded in committed once per account, a
      // duplicate ignored.
      if (!n.dov.empty() && n.dov != dov) changes.garbage.push_back(n.dov);
    }
    n.version = NextVersion(db);
    n.mtime = now;
    n.size = ask.size;
    n.md5 = ask.md5;
    n.sha1 = ask.sha1;
    n.dov = dov;
    const bool stored = ask.file_id == 0 ? (n.id != 0 && InsertNode(db, account, n)) : UpdateContent(db, account, n);
    if (!stored || !StampDir(db, account, ask.parent, n.version, now)) return kOther;
    Stmt history(db, "INSERT OR IGNORE INTO committed(account, sha1) VALUES(?, ?)");
    history.Int(1, account).Blob(2, n.sha1.data(), n.sha1.size());
    if (!history.Run()) return kOther;
    if (!dov.empty()) {
      // The finished upload row and all its keys are spent by the commit, so the same content name
      // cannot be committed twice.
      Stmt del(db, "DELETE FROM uploads WHERE dov=?");
      del.Text(1, dov);
      Stmt keys(db, "DELETE FROM upload_keys WHERE dov=?");
      keys.Text(1, dov);
      if (!del.Run() || !keys.Run()) return kOther;
    }
    result->id = n.id;
    result->version = n.version;
    result->src_need_update = ask.parent_version != p.version;
    result->parent_version = Reported(ask.parent_version, p.version, n.version);
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::IssueDownload(uint32_t account, uint32_t file, DownloadGrant* grant) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return kOther;
  Db* db = db_.get();
  Unflushed unflushed(db);
  Node f, p;
  // The key row holds a snapshot of the file's version, content name, size and SHA-1, so the
  // download serves that content even if the file changes later, while the content exists. The
  // cookie is stored only as a digest.
  if (!LoadNode(db, account, file, &f) || f.is_dir) return kNotExistFileId;
  // Its result is not checked; on failure p keeps its default version.
  LoadNode(db, account, f.parent, &p);
  grant->key = RandomNonZeroBytes(16);
  grant->cookie = HexUpper(RandomBytes(16));
  grant->dov = f.dov;
  grant->file_version = f.version;
  grant->parent_version = p.version;
  Stmt s(db,
         "INSERT INTO download_keys(digest, account, file_id, version, dov, size, sha1, cookie, expires)"
         " VALUES(?,?,?,?,?,?,?,?,?)");
  s.Blob(1, TokenDigest(grant->key.data(), grant->key.size())).Int(2, account).Int(3, file);
  s.Int(4, static_cast<int64_t>(f.version)).Text(5, f.dov).Int(6, static_cast<int64_t>(f.size));
  s.Blob(7, f.sha1.data(), f.sha1.size()).Blob(8, TokenDigest(grant->cookie));
  s.Int(9, static_cast<int64_t>(Now() + grant_lifetime_));
  return s.Run() ? kOk : kOther;
}

// ---- content endpoints -----------------------------------------------------------------------

UploadSlot Store::FindUploadKey(const std::vector<uint8_t>& key) {
  UploadSlot slot;
  std::lock_guard<std::mutex> hold(lock_);
  // found keeps its default when the key or its upload row is missing; an expired key still comes
  // back, marked kExpired, with the upload's details.
  if (!db_ || key.empty()) return slot;
  Stmt k(db_.get(), "SELECT dov, account, expires FROM upload_keys WHERE digest=?");
  k.Blob(1, TokenDigest(key.data(), key.size()));
  if (!k.Row()) return slot;
  const std::string dov = k.T(0);
  const uint32_t account = static_cast<uint32_t>(k.I(1));
  const uint64_t expires = k.U(2);
  Stmt u(db_.get(), "SELECT size, sha1, held, complete FROM uploads WHERE dov=? AND account=?");
  u.Text(1, dov).Int(2, account);
  if (!u.Row()) return slot;
  slot.account = account;
  slot.dov = dov;
  slot.size = u.U(0);
  u.Fixed(1, &slot.sha1);
  slot.held = u.U(2);
  slot.complete = u.I(3) != 0;
  // Expiry is inclusive: a key expiring at 1000 is expired when Now() is 1000.
  slot.found = Now() >= expires ? UploadSlot::Found::kExpired : UploadSlot::Found::kValid;
  return slot;
}

ChunkResult Store::StoreChunk(const std::vector<uint8_t>& key, const std::string& sha1_hex, uint64_t offset,
                              const std::string& bytes, uint64_t* held) {
  // FindUploadKey takes the lock itself, so the key is looked up before the lock is taken here.
  // Chunks arrive in order: each starts where the stored count ends, and the one that fills the
  // upload brings the digest check and naming.
  const UploadSlot slot = FindUploadKey(key);
  *held = slot.held;
  if (slot.found != UploadSlot::Found::kValid || !IsDovKey(slot.dov)) return ChunkResult::kForbidden;
  std::vector<uint8_t> claimed;
  // Each chunk names the content's SHA-1 in hex; it must decode to 20 bytes equal to the announced
  // digest.
  if (!HexDecode(sha1_hex, &claimed) || claimed.size() != 20 || !std::equal(claimed.begin(), claimed.end(), slot.sha1.begin())) {
    return ChunkResult::kForbidden;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Read the held count again under the lock: another chunk may have landed meanwhile.
  Stmt u(db_.get(), "SELECT held, complete FROM uploads WHERE dov=?");
  u.Text(1, slot.dov);
  if (!u.Row()) return ChunkResult::kForbidden;
  *held = u.U(0);
  // A completed upload answers a repeated empty chunk at its end as complete; anything else is a
  // mismatch.
  if (u.I(1) != 0) return offset == slot.size && bytes.empty() ? ChunkResult::kComplete : ChunkResult::kOffsetMismatch;
  if (offset != *held) return ChunkResult::kOffsetMismatch;
  // offset equals held, which this code never lets exceed size, so the subtraction cannot wrap.
  if (bytes.size() > slot.size - offset) return ChunkResult::kTooLarge;
  // A content sent whole in one chunk and no larger than kInlineContentMax goes into the database
  // instead of a file.
  if (offset == 0 && bytes.size() == slot.size && slot.size <= kInlineContentMax) return StoreInline(slot, bytes, held);
  const std::wstring part = PartPath(slot.dov);
  UploadSession* session = SessionAt(slot.dov, offset);
  DWORD wrote = 0;
  // An empty chunk writes nothing but still opens or keeps the session.
  if (!session || (!bytes.empty() && (!WriteFile(session->file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                 &wrote, nullptr) ||
                                      wrote != bytes.size()))) {
    CloseSession(slot.dov);
    return ChunkResult::kIoError;
  }
  if (session->digests_from_start) {
    Sha1Update(&session->sha1, bytes.data(), bytes.size());
    Md5Update(&session->md5, bytes.data(), bytes.size());
  }
  *held = offset + bytes.size();
  session->held = *held;
  // Not yet whole: only the new count is recorded.
  if (*held < slot.size) {
    // A part's bytes count once written; after a crash the client resumes from what survived.
    Unflushed progress(db_.get());
    Stmt up(db_.get(), "UPDATE uploads SET held=? WHERE dov=?");
    up.Int(1, static_cast<int64_t>(*held)).Text(2, slot.dov);
    if (up.Run()) return ChunkResult::kStored;
    CloseSession(slot.dov);
    return ChunkResult::kIoError;
  }
  // Whole: check what arrived against what was announced. The digests were taken on the way
  // unless the upload resumed a part this process did not see arrive.
  Sha1 sha1;
  Md5 md5;
  const bool digested = session->digests_from_start;
  if (digested) {
    Sha1Final(&session->sha1, sha1.data());
    Md5Final(&session->md5, md5.data());
  }
  // A whole content is on disk before it is answered complete (a commit may name it next).
  if (!FlushFileBuffers(session->file.get())) {
    CloseSession(slot.dov);
    return ChunkResult::kIoError;
  }
  if (!digested) {
    CloseSession(slot.dov);
    if (!DigestFile(part, &sha1, &md5)) return ChunkResult::kIoError;
  }
  // On a mismatch the part is deleted and held reset to 0, so the client must send the content
  // again from the start.
  if (sha1 != slot.sha1) {
    CloseSession(slot.dov);
    DeleteFileW(part.c_str());
    *held = 0;
    Stmt up(db_.get(), "UPDATE uploads SET held=0 WHERE dov=?");
    up.Text(1, slot.dov);
    up.Run();
    return ChunkResult::kDigestMismatch;
  }
  // The part takes its content name through the handle that wrote it when that is still open
  // (no second open of it by name).
  const std::wstring content = NewContentPath(slot.dov);
  auto open = sessions_.find(slot.dov);
  // With the session still open, the handle that wrote the part renames it; after DigestFile the
  // session is closed and the part is moved by name.
  const bool named = open != sessions_.end() ? RenameOpenFile(open->second->file.get(), content)
                                             : MoveFileExW(part.c_str(), content.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  CloseSession(slot.dov);
  if (!named) return ChunkResult::kIoError;
  // Not flushed on its own: the commit that names this content is flushed and takes the row to
  // disk with it (the log is written in order). A crash before that commit loses the mark, and
  // the client, whose commit is refused, sends the content again.
  Unflushed complete(db_.get());
  // The MD5 of the bytes received replaces the announced one, so Commit's MD5 comparison checks
  // what actually arrived.
  Stmt up(db_.get(), "UPDATE uploads SET held=?, complete=1, md5=? WHERE dov=?");
  up.Int(1, static_cast<int64_t>(*held)).Blob(2, md5.data(), md5.size()).Text(3, slot.dov);
  return up.Run() ? ChunkResult::kComplete : ChunkResult::kIoError;
}

ChunkResult Store::StoreInline(const UploadSlot& slot, const std::string& bytes, uint64_t* held) {
  // Store lock held. The content row and its completion mark are one transaction; on a digest
  // mismatch nothing is written and held reads 0.
  CloseSession(slot.dov);  // a part begun earlier is not continued
  Sha1 sha1;
  Md5 md5;
  ComputeSha1(bytes.data(), bytes.size(), sha1.data());
  ComputeMd5(bytes.data(), bytes.size(), md5.data());
  *held = 0;
  if (sha1 != slot.sha1) return ChunkResult::kDigestMismatch;
  // Not flushed on its own, as the completion mark of a content in a file: the commit that
  // names it is flushed and takes it to disk first. Content and mark are one transaction.
  Db* db = db_.get();
  Unflushed unflushed(db);
  Txn txn(db);
  Stmt put(db, "INSERT OR REPLACE INTO inline_contents(dov, bytes) VALUES(?,?)");
  put.Text(1, slot.dov).Blob(2, bytes.data(), bytes.size());
  Stmt up(db, "UPDATE uploads SET held=?, complete=1, md5=? WHERE dov=?");
  up.Int(1, static_cast<int64_t>(bytes.size())).Blob(2, md5.data(), md5.size()).Text(3, slot.dov);
  if (!put.Run() || !up.Run() || !txn.Commit()) return ChunkResult::kIoError;
  *held = bytes.size();
  return ChunkResult::kComplete;
}

DownloadSlot Store::FindDownloadKey(const std::vector<uint8_t>& key, const std::string* cookie) {
  DownloadSlot slot;
  std::lock_guard<std::mutex> hold(lock_);
  // Checks run in order: key known, cookie matching by digest in constant time, not expired,
  // content present. A missing cookie counts as a bad one.
  if (!db_ || key.empty()) return slot;
  Stmt s(db_.get(), "SELECT dov, size, sha1, cookie, expires FROM download_keys WHERE digest=?");
  s.Blob(1, TokenDigest(key.data(), key.size()));
  if (!s.Row()) return slot;
  if (!cookie || !ConstantTimeEqual(TokenDigest(*cookie), s.B(3))) {
    slot.found = DownloadSlot::Found::kBadCookie;
    return slot;
  }
  if (Now() >= s.U(4)) {
    slot.found = DownloadSlot::Found::kExpired;
    return slot;
  }
  const std::string dov = s.T(0);
  slot.size = s.U(1);
  s.Fixed(2, &slot.sha1);
  // An empty content name is an empty file: valid, with neither path nor bytes.
  if (!dov.empty()) {
    if (!IsDovKey(dov)) return slot;
    Stmt held(db_.get(), "SELECT bytes FROM inline_contents WHERE dov=?");
    held.Text(1, dov);
    if (held.Row()) {
      // Reads the blob straight from the statement; a zero-length blob can give a null pointer,
      // read as an empty string.
      const char* p = static_cast<const char*>(sqlite3_column_blob(held.raw(), 0));
      slot.bytes.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(held.raw(), 0)));
      slot.in_database = true;
      // An inline content whose length differs from the recorded size is reported gone.
      slot.found = slot.bytes.size() == slot.size ? DownloadSlot::Found::kValid : DownloadSlot::Found::kGone;
      return slot;
    }
    slot.path = ContentPath(dov);
    if (GetFileAttributesW(slot.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      slot.found = DownloadSlot::Found::kGone;
      return slot;
    }
  }
  slot.found = DownloadSlot::Found::kValid;
  return slot;
}

// ---- admin -----------------------------------------------------------------------------------

namespace {

// Resolves a path to its node; the root for "/".
bool Resolve(Store::Db* db, uint32_t account, const std::vector<std::string>& parts, size_t count, Node* n) {
  // Follows only the first `count` parts, so callers resolve a path's parent by passing one fewer,
  // and count 0 gives the root. Each step matches case-insensitively.
  if (!LoadNode(db, account, kRootId, n)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!n->is_dir) return false;
    Node child;
    if (!FindChild(db, account, n->id, parts[i], &child)) return false;
    *n = child;
  }
  return true;
}

}  // namespace

uint16_t Store::AdminPut(uint32_t account, const std::string& path, const std::string& content, Node* node) {
  // Creates or replaces a file at a path whose folders already exist. The content goes to a new
  // file before the lock is taken, never into the database; if the change then fails that file is
  // deleted, and on success the content it replaced is. Empty content gets no content name and no
  // file.
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts) || parts.empty()) return kOther;
  const uint16_t bad = CheckName(parts.back(), false);
  if (bad) return bad;
  // Write the content first; the database then points at it, or it is removed again.
  std::string dov;
  if (!content.empty()) {
    dov = HexUpper(RandomBytes(16));
    if (!WriteWholeFile(NewContentPath(dov), content)) return kOther;
  }
  const std::string new_dov = dov;
  const uint16_t result = [&]() -> uint16_t {
    uint16_t status = kOther;
    Changes changes;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!db_) return kOther;
      Db* db = db_.get();
      Txn txn(db);
      status = [&]() -> uint16_t {
        Node p, n;
        if (!Resolve(db, account, parts, parts.size() - 1, &p) || !p.is_dir) return kNotExistDirId;
        const uint64_t now = Now();
        const uint64_t size = content.size();
        if (FindChild(db, account, p.id, parts.back(), &n)) {
          if (n.is_dir) return kExistDirName;
          if (!FitsSpace(db, account, n.size, size)) return kExceedSpace;
          if (!n.dov.empty()) changes.garbage.push_back(n.dov);
        } else {
          if (!FitsSpace(db, account, 0, size)) return kExceedSpace;
          n = Node();
          n.id = NextId(db, account);
          n.parent = p.id;
          n.name = parts.back();
          n.ctime = now;
          // A new node is inserted empty and filled by UpdateContent below, so its size reaches
          // used space through used_on_size.
          if (n.id == 0 || !InsertNode(db, account, n)) return kOther;
        }
        n.version = NextVersion(db);
        n.mtime = now;
        n.size = size;
        ComputeMd5(content.data(), content.size(), n.md5.data());
        ComputeSha1(content.data(), content.size(), n.sha1.data());
        n.dov = new_dov;
        if (!UpdateContent(db, account, n) || !StampDir(db, account, p.id, n.version, now)) return kOther;
        if (node) *node = n;
        changes.tree_changed = true;
        return kOk;
      }();
      if (status == kOk && !ForgetInline(db, changes.garbage)) status = kOther;
      if (status == kOk && !txn.Commit()) status = kOther;
      if (status == kOk) {
        for (const std::string& d : changes.garbage) DeleteFileW(ContentPath(d).c_str());
      }
    }
    if (status == kOk) Notify(account);
    return status;
  }();
  if (result != kOk && !dov.empty()) DeleteFileW(ContentPath(dov).c_str());
  return result;
}

uint16_t Store::AdminMkdir(uint32_t account, const std::string& path, Node* node) {
  // Makes each missing folder along the path; all folders made share one version. A file in the
  // way gives kExistFileName, and a path that exists entirely gives kExistDirName.
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts) || parts.empty()) return kOther;
  for (const std::string& p : parts) {
    const uint16_t bad = CheckName(p, true);
    if (bad) return bad;
  }
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node cur;
    if (!LoadNode(db, account, kRootId, &cur)) return kUserNotExists;
    const uint64_t now = Now();
    uint64_t v = 0;
    for (const std::string& name : parts) {
      Node child;
      if (FindChild(db, account, cur.id, name, &child)) {
        if (!child.is_dir) return kExistFileName;
        cur = child;
        continue;
      }
      if (v == 0) v = NextVersion(db);
      child = Node();
      child.id = NextId(db, account);
      child.parent = cur.id;
      child.name = name;
      child.is_dir = true;
      child.version = v;
      child.ctime = child.mtime = now;
      if (child.id == 0 || !InsertNode(db, account, child) || !StampDir(db, account, cur.id, v, now)) return kOther;
      cur = child;
    }
    if (v == 0) return kExistDirName;
    if (node) *node = cur;
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::AdminMove(uint32_t account, const std::string& from, const std::string& to) {
  // Moves or renames a file or folder by path, stamping old and new parents; the new parent must
  // exist, and a folder cannot go into itself or below it.
  std::vector<std::string> src, dst;
  if (!SplitPath(from, &src) || !SplitPath(to, &dst) || src.empty() || dst.empty()) return kOther;
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node n, target, other;
    if (!Resolve(db, account, src, src.size(), &n)) return kNotExistFileId;
    const uint16_t bad = CheckName(dst.back(), n.is_dir);
    if (bad) return bad;
    if (!Resolve(db, account, dst, dst.size() - 1, &target) || !target.is_dir) return kNotExistDirId;
    if (n.is_dir && IsWithin(db, account, target.id, n.id)) return kOther;
    if (FindChild(db, account, target.id, dst.back(), &other) && other.id != n.id) {
      return other.is_dir ? kExistDirName : kExistFileName;
    }
    const uint64_t now = Now();
    const uint64_t v = NextVersion(db);
    if (!UpdatePlace(db, account, n.id, target.id, dst.back(), v, now) || !StampDir(db, account, n.parent, v, now) ||
        !StampDir(db, account, target.id, v, now)) {
      return kOther;
    }
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::AdminRemove(uint32_t account, const std::string& path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts)) return kOther;
  // The empty path is the root, which cannot be removed.
  if (parts.empty()) return kNoPermission;
  LUMO_STORE_CHANGE(account, {
    Db* db = db_.get();
    Node n;
    if (!Resolve(db, account, parts, parts.size(), &n)) return kNotExistFileId;
    uint64_t freed = 0;
    uint32_t count = 0;
    const uint64_t v = NextVersion(db);
    if (!RemoveSubtree(db, account, n, &freed, &count, &changes.garbage) || !StampDir(db, account, n.parent, v, Now())) {
      return kOther;
    }
    changes.tree_changed = true;
    return kOk;
  })
}

uint16_t Store::AdminList(uint32_t account, const std::string& path, bool recursive, std::vector<PathEntry>* out) {
  // A file path lists only itself; a folder path lists its contents but not itself, only its
  // direct children unless recursive.
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts)) return kOther;
  std::lock_guard<std::mutex> hold(lock_);
  if (!db_) return kOther;
  Db* db = db_.get();
  Node n;
  if (!Resolve(db, account, parts, parts.size(), &n)) return kNotExistFileId;
  std::string base;
  for (const std::string& p : parts) base += "/" + p;
  if (!n.is_dir) {
    out->push_back({base, n});
    return kOk;
  }
  // Depth first, directories before files within each directory.
  std::vector<std::pair<std::string, Node>> pending{{base, n}};
  bool first = true;
  while (!pending.empty()) {
    auto cur = pending.back();
    pending.pop_back();
    // The starting folder is left out, but its children are always read.
    if (!first) out->push_back({cur.first, cur.second});
    if (cur.second.is_dir && (first || recursive)) {
      std::vector<Node> children;
      Children(db, account, cur.second.id, &children);
      // Pushed in reverse so they pop in Children's order, folders first and then by name. Paths
      // grow from the requested parts: listing "/" gives "/a", then "/a/b".
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({cur.first + "/" + it->name, *it});
    }
    first = false;
  }
  return kOk;
}

uint16_t Store::AdminGet(uint32_t account, const std::string& path, std::string* content) {
  // The node lookup and the inline read take the lock separately, and a file's bytes are read with
  // the lock released.
  std::vector<std::string> parts;
  if (!SplitPath(path, &parts) || parts.empty()) return kOther;
  Node n;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!db_ || !Resolve(db_.get(), account, parts, parts.size(), &n) || n.is_dir) return kNotExistFileId;
  }
  content->clear();
  if (n.dov.empty()) return kOk;
  // The content name is checked before it becomes a path.
  if (!IsDovKey(n.dov)) return kOther;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!db_) return kOther;
    Stmt held(db_.get(), "SELECT bytes FROM inline_contents WHERE dov=?");
    held.Text(1, n.dov);
    if (held.Row()) {
      const char* p = static_cast<const char*>(sqlite3_column_blob(held.raw(), 0));
      content->assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(held.raw(), 0)));
      return kOk;
    }
  }
  if (!ReadWholeFile(ContentPath(n.dov), content)) return kOther;
  return kOk;
}

}  // namespace devserver
