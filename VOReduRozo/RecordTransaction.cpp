/*
 * Wraps a transaction on the main database connection and turns database errors into an empty
 * wrapper or a false result.
 */
#include "VOReduRozo/RecordTransaction.h"

#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

// When the transaction cannot be begun, transaction_ stays empty and Commit returns false.
RecordTransaction::RecordTransaction() {
  try {
    transaction_.reset(new sqlite3x::DbTransaction(GetMainDatabase()->connection()));
  } catch (const sqlite3x::database_error&) {
    transaction_.reset();
  }
}

// Destroying the transaction may raise a database error; it is caught so the destructor never
// throws.
RecordTransaction::~RecordTransaction() {
  try {
    transaction_.reset();
  } catch (const sqlite3x::database_error&) {
  }
}

bool RecordTransaction::Commit() {
  if (!transaction_) return false;
  try {
    transaction_->Commit();
    return true;
  } catch (const sqlite3x::database_error&) {
    return false;
  }
}
