#include "VOReduRozo/DBHelper/sqlite3x.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "VOReduRozo/DBHelper/TextFold.h"
#include "VOReduRozo/DBHelper/Utf8Text.h"

namespace sqlite3x {

const char kErrNotOpen[] = "database is not open";
const char kErrUnableToOpen[] = "unable to open database";
const char kErrReaderClosed[] = "reader is closed";
const char kErrIndexRange[] = "index out of range";
const char kErrNothingToRead[] = "nothing to read";

namespace {

// Holds the connection's own mutex so that the message read after a failure is the one that
// failure wrote, even when another thread uses the same connection.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

[[noreturn]] void ThrowDatabaseError(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  throw database_error(message ? message : "unknown error");
}

void Check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) ThrowDatabaseError(db);
}

// A bind fails only for its own reasons (index, size, memory), which the result code names, so
// binds skip the connection's lock: a row of a dozen values would otherwise take it a dozen times.
void CheckBind(int rc) {
  if (rc != SQLITE_OK) throw database_error(sqlite3_errstr(rc));
}

// NOCASE as Windows compares file names (TextFold.h), in place of SQLite's own, which folds
// ASCII letters only: two paths one folder cannot hold apart are one key to the records too.
int CompareFoldedUtf16(void*, int a_bytes, const void* a, int b_bytes, const void* b) {
  return dbhelper::CompareFolded(
      std::wstring_view(static_cast<const wchar_t*>(a), static_cast<size_t>(a_bytes) / sizeof(wchar_t)),
      std::wstring_view(static_cast<const wchar_t*>(b), static_cast<size_t>(b_bytes) / sizeof(wchar_t)));
}

// The same order for a database kept in UTF-8 (SQLite would otherwise pick its own NOCASE there).
int CompareFoldedUtf8(void*, int a_bytes, const void* a, int b_bytes, const void* b) {
  return dbhelper::CompareFoldedUtf8(std::string_view(static_cast<const char*>(a), static_cast<size_t>(a_bytes)),
                                     std::string_view(static_cast<const char*>(b), static_cast<size_t>(b_bytes)));
}

}  // namespace

bool UseFoldedNocase(sqlite3* db) {
  return sqlite3_create_collation(db, "NOCASE", SQLITE_UTF16LE, nullptr, CompareFoldedUtf16) == SQLITE_OK &&
         sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, CompareFoldedUtf8) == SQLITE_OK;
}

// ---- DbConnection ----

DbConnection::~DbConnection() { Close(); }

void DbConnection::Open(const std::wstring& path) {
  Close();
  sqlite3* db = nullptr;
  if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);  // a handle is returned even on failure
    throw database_error(kErrUnableToOpen);
  }
  if (!UseFoldedNocase(db)) {
    sqlite3_close(db);
    throw database_error(kErrUnableToOpen);
  }
  db_ = db;
}

void DbConnection::Close() {
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void DbConnection::SetBusyTimeout(int milliseconds) {
  if (!db_) throw database_error(kErrNotOpen);
  ConnectionLock lock(db_);
  Check(db_, sqlite3_busy_timeout(db_, milliseconds));
}

void DbConnection::ReleaseMemory() {
  if (db_) sqlite3_db_release_memory(db_);
}

void DbConnection::Execute(const std::wstring& sql) {
  if (!db_) throw database_error(kErrNotOpen);
  DbCommand command(*this, sql);
  command.ExecuteNonQuery();
}

// ---- DbTransaction ----

DbTransaction::DbTransaction(DbConnection& connection) : connection_(connection) {
  connection_.Execute(L"BEGIN IMMEDIATE;");
}

DbTransaction::~DbTransaction() {
  if (!open_) return;
  try {
    connection_.Execute(L"ROLLBACK;");
  } catch (const database_error&) {
    // SQLite may already have rolled back after the failure that brought us here.
  }
}

void DbTransaction::Commit() {
  connection_.Execute(L"COMMIT;");
  open_ = false;
}

// ---- DbCommand ----

struct DbCommand::Statement {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int column_count = 0;
  ~Statement() { sqlite3_finalize(stmt); }
};

DbCommand::DbCommand(DbConnection& connection, const std::wstring& sql) {
  sqlite3* db = connection.handle();
  if (!db) throw database_error(kErrNotOpen);
  auto statement = std::make_shared<Statement>();
  statement->db = db;
  ConnectionLock lock(db);
  const int bytes = static_cast<int>(sql.size() * sizeof(wchar_t));
  Check(db, sqlite3_prepare16_v2(db, sql.c_str(), bytes, &statement->stmt, nullptr));
  if (!statement->stmt) throw database_error("empty statement");
  statement->column_count = sqlite3_column_count(statement->stmt);
  statement_ = std::move(statement);
}

DbCommand::~DbCommand() = default;

void DbCommand::Bind(int index, int value) { Bind(index, static_cast<int64_t>(value)); }

void DbCommand::Bind(int index, int64_t value) {
  CheckBind(sqlite3_bind_int64(statement_->stmt, index, value));
}

void DbCommand::Bind(int index, const std::string& utf8) {
  CheckBind(sqlite3_bind_text(statement_->stmt, index, utf8.data(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT));
}

void DbCommand::Bind(int index, const std::wstring& utf16) {
  CheckBind(sqlite3_bind_text16(statement_->stmt, index, utf16.data(),
                                static_cast<int>(utf16.size() * sizeof(wchar_t)), SQLITE_TRANSIENT));
}

void DbCommand::Bind(int index, const void* bytes, size_t count) {
  // A null pointer would bind NULL; an empty blob stays a blob.
  CheckBind(count == 0 ? sqlite3_bind_zeroblob(statement_->stmt, index, 0)
                       : sqlite3_bind_blob(statement_->stmt, index, bytes, static_cast<int>(count),
                                           SQLITE_TRANSIENT));
}

void DbCommand::BindTextInPlace(int index, const wchar_t* utf16, size_t units) {
  // A null pointer would bind NULL; empty text stays text.
  CheckBind(sqlite3_bind_text16(statement_->stmt, index, utf16 ? utf16 : L"",
                                static_cast<int>(units * sizeof(wchar_t)), SQLITE_STATIC));
}

void DbCommand::BindBlobInPlace(int index, const void* bytes, size_t count) {
  CheckBind(count == 0 ? sqlite3_bind_zeroblob(statement_->stmt, index, 0)
                       : sqlite3_bind_blob(statement_->stmt, index, bytes, static_cast<int>(count),
                                           SQLITE_STATIC));
}

DbReader DbCommand::ExecuteReader() {
  sqlite3_reset(statement_->stmt);
  return DbReader(statement_);
}

void DbCommand::ExecuteNonQuery() {
  ConnectionLock lock(statement_->db);
  // Left reset by its last run unless a reader stepped it: a statement run row after row
  // is not reset twice a row.
  if (sqlite3_stmt_busy(statement_->stmt)) sqlite3_reset(statement_->stmt);
  const int rc = sqlite3_step(statement_->stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::string message = sqlite3_errmsg(statement_->db);
    sqlite3_reset(statement_->stmt);
    throw database_error(message);
  }
  sqlite3_reset(statement_->stmt);
}

int64_t DbCommand::ExecuteInt64() {
  ConnectionLock lock(statement_->db);
  sqlite3_reset(statement_->stmt);
  const int rc = sqlite3_step(statement_->stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(statement_->stmt);
    throw database_error(kErrNothingToRead);
  }
  if (rc != SQLITE_ROW) {
    std::string message = sqlite3_errmsg(statement_->db);
    sqlite3_reset(statement_->stmt);
    throw database_error(message);
  }
  const int64_t value = sqlite3_column_int64(statement_->stmt, 0);
  sqlite3_reset(statement_->stmt);
  return value;
}

void DbCommand::Reset() {
  sqlite3_reset(statement_->stmt);
  sqlite3_clear_bindings(statement_->stmt);
}

int DbCommand::ColumnCount() const { return statement_->column_count; }

// ---- DbReader ----

DbReader::DbReader(std::shared_ptr<DbCommand::Statement> statement) : statement_(std::move(statement)) {}

bool DbReader::Read() {
  if (!statement_) throw database_error(kErrReaderClosed);
  ConnectionLock lock(statement_->db);
  const int rc = sqlite3_step(statement_->stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string message = sqlite3_errmsg(statement_->db);
  sqlite3_reset(statement_->stmt);
  throw database_error(message);
}

sqlite3_stmt* DbReader::Column(int index) const {
  if (!statement_) throw database_error(kErrReaderClosed);
  if (index < 0 || index >= statement_->column_count) throw database_error(kErrIndexRange);
  return statement_->stmt;
}

int DbReader::GetInt(int index) const { return sqlite3_column_int(Column(index), index); }

int64_t DbReader::GetInt64(int index) const { return sqlite3_column_int64(Column(index), index); }

std::string DbReader::GetBlob(int index) const {
  sqlite3_stmt* stmt = Column(index);
  const void* bytes = sqlite3_column_blob(stmt, index);
  const int count = sqlite3_column_bytes(stmt, index);
  if (!bytes || count <= 0) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(count));
}

size_t DbReader::CopyBlob(int index, void* out, size_t capacity) const {
  sqlite3_stmt* stmt = Column(index);
  const void* bytes = sqlite3_column_blob(stmt, index);
  const int count = sqlite3_column_bytes(stmt, index);
  if (!bytes || count <= 0) return 0;
  const size_t n = static_cast<size_t>(count) < capacity ? static_cast<size_t>(count) : capacity;
  std::memcpy(out, bytes, n);
  return n;
}

std::string DbReader::GetString(int index) const {
  sqlite3_stmt* stmt = Column(index);
  const unsigned char* text = sqlite3_column_text(stmt, index);
  const int count = sqlite3_column_bytes(stmt, index);
  if (!text || count <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
}

const wchar_t* DbReader::GetText(int index, size_t* units) const {
  sqlite3_stmt* stmt = Column(index);
  const void* text = sqlite3_column_text16(stmt, index);
  const int count = sqlite3_column_bytes16(stmt, index);
  *units = text && count > 0 ? static_cast<size_t>(count) / sizeof(wchar_t) : 0;
  return static_cast<const wchar_t*>(text);
}

void DbReader::Close() { statement_.reset(); }

}  // namespace sqlite3x
