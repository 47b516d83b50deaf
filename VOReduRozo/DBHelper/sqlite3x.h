#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite through which the record store opens its files and runs statements.
// Every failure throws database_error; the record classes catch it at their boundary.
//
// Threads: one DbConnection may be used from several threads at once (SQLite is built
// serialised); a DbCommand and its readers belong to one thread at a time.
namespace sqlite3x {

class DbConnection;

// Gives `db` the NOCASE order of the record store (as Windows compares file names) for texts
// in either encoding; Open does this for its connections. False when SQLite refused.
bool UseFoldedNocase(sqlite3* db);

// The failure of a database call: one of the fixed texts below, or SQLite's own message.
class database_error : public std::runtime_error {
 public:
  explicit database_error(const char* text) : std::runtime_error(text) {}
  explicit database_error(const std::string& text) : std::runtime_error(text) {}
};

// The fixed texts of database_error.
extern const char kErrNotOpen[];        // "database is not open"
extern const char kErrUnableToOpen[];   // "unable to open database"
extern const char kErrReaderClosed[];   // "reader is closed"
extern const char kErrIndexRange[];     // "index out of range"
extern const char kErrNothingToRead[];  // "nothing to read"

class DbConnection {
 public:
  DbConnection() = default;
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Opens (creating when missing) the database file; throws "unable to open database". NOCASE
  // on this connection compares as Windows compares file names (every UTF-16 unit folded, not
  // ASCII letters alone); an index built by another order needs a REINDEX (RecordDatabase).
  void Open(const std::wstring& path);
  // Releases the handle. Every command made on this connection must be gone first.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // How long a statement waits for another connection's lock before failing.
  void SetBusyTimeout(int milliseconds);
  // Prepares, steps once and finalises one statement.
  void Execute(const std::wstring& sql);
  // Frees the pages the connection caches that no statement holds (they are read from the file
  // again when needed). Nothing when closed.
  void ReleaseMemory();

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A statement kept open for one transaction: begins on construction (BEGIN IMMEDIATE, so a
// writer takes the lock up front) and rolls back on destruction unless Commit ran.
class DbTransaction {
 public:
  explicit DbTransaction(DbConnection& connection);
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;

  void Commit();

 private:
  DbConnection& connection_;
  bool open_ = true;
};

class DbReader;

// One prepared statement. Parameters are numbered from 1.
class DbCommand {
 public:
  DbCommand(DbConnection& connection, const std::wstring& sql);
  ~DbCommand();
  DbCommand(const DbCommand&) = delete;
  DbCommand& operator=(const DbCommand&) = delete;

  void Bind(int index, int value);  // bound as a 64-bit value, sign-extended
  void Bind(int index, int64_t value);
  void Bind(int index, const std::string& utf8);
  void Bind(int index, const std::wstring& utf16);
  void Bind(int index, const void* bytes, size_t count);  // copied; 0 bytes is an empty blob
  // Bound without a copy: the bytes must stay unchanged until the statement has run and its
  // parameters are bound again or cleared (Reset). For a statement reused row after row.
  void BindTextInPlace(int index, const wchar_t* utf16, size_t units);
  void BindBlobInPlace(int index, const void* bytes, size_t count);

  // Runs the statement; the reader keeps the statement alive until it is closed.
  DbReader ExecuteReader();
  // One step (the statement's effect), then the statement is ready to run again.
  void ExecuteNonQuery();
  // One step; column 0 of the first row, or "nothing to read".
  int64_t ExecuteInt64();

  // Rewinds the statement and clears its parameters, so one prepared text serves many rows.
  void Reset();

  int ColumnCount() const;

 private:
  friend class DbReader;
  struct Statement;
  std::shared_ptr<Statement> statement_;
};

// The rows of one run of a command. Columns are numbered from 0.
class DbReader {
 public:
  DbReader() = default;
  DbReader(DbReader&&) noexcept = default;
  DbReader& operator=(DbReader&&) noexcept = default;
  ~DbReader() = default;

  // Steps to the next row: true for a row, false at the end.
  bool Read();
  int GetInt(int index) const;
  int64_t GetInt64(int index) const;
  std::string GetBlob(int index) const;
  // Copies at most `capacity` bytes of a blob into `out`; returns the number copied.
  size_t CopyBlob(int index, void* out, size_t capacity) const;
  std::string GetString(int index) const;  // UTF-8
  // The UTF-16 units of a text column without a copy; valid until the next Read or Close.
  const wchar_t* GetText(int index, size_t* units) const;
  void Close();

 private:
  friend class DbCommand;
  explicit DbReader(std::shared_ptr<DbCommand::Statement> statement);
  sqlite3_stmt* Column(int index) const;
  std::shared_ptr<DbCommand::Statement> statement_;
};

}  // namespace sqlite3x
