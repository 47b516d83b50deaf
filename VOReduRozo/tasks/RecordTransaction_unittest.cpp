#include "VOReduRozo/tasks/RecordTransaction.h"

#include <gtest/gtest.h>

#include "VOReduRozo/DBHelper/sqlite3x.h"
#include "VOReduRozo/testing/EngineTestSupport.h"

namespace {
namespace record_transaction_test {

FileRecord FileAt(const std::wstring& path, uint8_t id) {
  FileRecord record;
  record.ucID[0] = id;
  record.ucParentID[0] = 1;
  record.strLocalPath = path;
  record.strServerName = L"name";
  record.ullVersion = 3;
  return record;
}

// A transaction that does not commit (here its commit is refused: a deferred constraint the
// writes broke) leaves the table as it was, and the cached records with it: a row added is not
// found, a row deleted is found, a row changed reads as before.
TEST(RecordTransactionTest, ARolledBackTransactionLeavesTheCachedRecordsAsTheTableHasThem) {
  TestAccount account;
  IFileInfo* files = account.files();
  FileRecord kept = FileAt(account.Path(L"kept.txt"), 20), changed = FileAt(account.Path(L"changed.txt"), 21);
  ASSERT_TRUE(files->AddFileRecordAsGiven(kept));
  ASSERT_TRUE(files->AddFileRecordAsGiven(changed));
  sqlite3x::DbConnection& connection = GetMainDatabase()->connection();
  connection.Execute(L"PRAGMA foreign_keys=ON;");
  connection.Execute(L"CREATE TEMP TABLE owner(id INTEGER PRIMARY KEY);");
  connection.Execute(L"CREATE TEMP TABLE owned(owner INTEGER REFERENCES owner(id) DEFERRABLE INITIALLY DEFERRED);");
  {
    RecordTransaction transaction;
    FileRecord added = FileAt(account.Path(L"added.txt"), 22);
    ASSERT_TRUE(files->AddFileRecordAsGiven(added));
    ASSERT_TRUE(files->DelFileRecord(kept.ucID));
    changed.ullVersion = 9;
    ASSERT_TRUE(files->SetFileRecordAsGiven(changed, kFileVersion));
    connection.Execute(L"INSERT INTO owned VALUES(7);");
    EXPECT_FALSE(transaction.Commit());
  }
  connection.Execute(L"DROP TABLE owned;");
  connection.Execute(L"DROP TABLE owner;");
  connection.Execute(L"PRAGMA foreign_keys=OFF;");
  FileRecord found;
  EXPECT_FALSE(files->GetFileRecordByPath(account.Path(L"added.txt"), found));
  EXPECT_TRUE(files->GetFileRecordByPath(account.Path(L"kept.txt"), found));
  ASSERT_TRUE(files->GetFileRecordByPath(account.Path(L"changed.txt"), found));
  EXPECT_EQ(3u, found.ullVersion);
}

}  // namespace record_transaction_test
}  // namespace
