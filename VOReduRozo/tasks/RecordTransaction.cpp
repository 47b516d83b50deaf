#include "VOReduRozo/tasks/RecordTransaction.h"

#include "VOReduRozo/DBHelper/CFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

RecordTransaction::RecordTransaction() {
  try {
    transaction_.reset(new sqlite3x::DbTransaction(GetMainDatabase()->connection()));
  } catch (const sqlite3x::database_error&) {
    transaction_.reset();
  }
}

RecordTransaction::~RecordTransaction() {
  if (!transaction_) return;
  try {
    transaction_.reset();
  } catch (const sqlite3x::database_error&) {
  }
  // Rolled back: the record cache took each write as it went, and would keep what the table no
  // longer holds (a file recorded that is not, a row gone that is still there).
  if (!committed_) GetMainDatabase()->GetFileInfoImpl()->ReloadCache();
}

bool RecordTransaction::Commit() {
  if (!transaction_) return false;
  try {
    transaction_->Commit();
    committed_ = true;
    return true;
  } catch (const sqlite3x::database_error&) {
    return false;
  }
}
