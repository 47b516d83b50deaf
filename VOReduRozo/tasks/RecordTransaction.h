#pragma once

#include <memory>

namespace sqlite3x {
class DbTransaction;
}

// Groups the record-store writes that belong together (a file's record with its folder's, or
// with the end of its transfer record) into one transaction of the main database, so a crash
// never leaves half of them. Rolls back unless committed; the record cache then follows the table
// again (it is made anew). Used on the thread that writes.
class RecordTransaction {
 public:
  RecordTransaction();
  ~RecordTransaction();
  RecordTransaction(const RecordTransaction&) = delete;
  RecordTransaction& operator=(const RecordTransaction&) = delete;

  // False when the transaction could not begin or commit (the writes then stand on their own).
  bool Commit();

 private:
  std::unique_ptr<sqlite3x::DbTransaction> transaction_;
  bool committed_ = false;
};
