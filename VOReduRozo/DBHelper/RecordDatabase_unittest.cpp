#include "VOReduRozo/DBHelper/RecordDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "VOReduRozo/DBHelper/CConfig.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"

namespace {

// Points the store at a scratch app folder and closes it again afterwards.
class RecordDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAppDataFolder(folder_.path());
    CurrentLogin::GetInstance()->SetAccount(L"");
  }
  void TearDown() override {
    CloseRecordDatabases();
    SetAppDataFolder(L"");
  }
  ScopedTempDir folder_;
};

TEST_F(RecordDatabaseTest, HoldersCreatePlainSqliteFilesWithTheirTables) {
  EXPECT_EQ(folder_.path() + L"\\LumoConfig.db", ConfigDatabasePath());
  EXPECT_EQ(folder_.path() + L"\\42\\Lumo.db", MainDatabasePath(L"42"));

  CMainDatabase* main = OpenMainDatabase(MainDatabasePath(L"42"));  // creates the account folder
  ASSERT_TRUE(main->connection().IsOpen());
  CConfigDatabase* config = GetConfigDatabase();
  ASSERT_TRUE(config->connection().IsOpen());
  EXPECT_EQ(3, sqlite3x::DbCommand(main->connection(),
                                   L"select count(*) from sqlite_master where type='table' and name in "
                                   L"('FileInfo','UploadFileInfo','DownloadFileInfo')")
                   .ExecuteInt64());
  EXPECT_EQ(1, sqlite3x::DbCommand(config->connection(),
                                   L"select count(*) from sqlite_master where name='Config'")
                   .ExecuteInt64());
  EXPECT_EQ(main->GetFileInfo(), main->GetFileInfo());  // created once
  EXPECT_NE(nullptr, main->GetUploadFileInfo());
  EXPECT_NE(nullptr, main->GetDownloadFileInfo());

  CloseRecordDatabases();
  for (const std::wstring& file : {folder_.Child(L"LumoConfig.db"), folder_.Child(L"42\\Lumo.db")}) {
    EXPECT_EQ(0u, ScopedTempDir::ReadText(file).find(std::string("SQLite format 3\0", 16)));
  }
}

TEST_F(RecordDatabaseTest, ReopeningKeepsRowsAndSwitchingAccountsSwitchesFiles) {
  ConfigRecord row;
  row.strVUNumber = L"7";
  row.strLocalPath = folder_.Child(L"Sync7");
  ASSERT_TRUE(GetConfigDatabase()->GetConfig()->AddConfigRecord(row));
  CurrentLogin::GetInstance()->SetAccount(L"7");

  FileRecord file;
  file.ucID[0] = 1;
  file.strLocalPath = row.strLocalPath + L"\\f";
  ASSERT_TRUE(OpenMainDatabase(MainDatabasePath(L"7"))->GetFileInfo()->AddFileRecordAsGiven(file));

  OpenMainDatabase(MainDatabasePath(L"8"));
  FileRecord out;
  EXPECT_FALSE(GetMainDatabase()->GetFileInfo()->GetFileRecord(file.ucID, out));

  CloseRecordDatabases();
  ASSERT_TRUE(OpenMainDatabase(MainDatabasePath(L"7"))->GetFileInfo()->GetFileRecord(file.ucID, out));
  EXPECT_EQ(row.strLocalPath + L"\\f", out.strLocalPath);
}

// Rows in the file of `path` by a connection of its own, which does not wait for a lock: -1
// when the file is locked against it.
int64_t CountRowsFromOutside(const std::wstring& path, const char* table) {
  sqlite3* raw = nullptr;
  int64_t rows = -1;
  if (sqlite3_open16(path.c_str(), &raw) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(raw, (std::string("select count(*) from ") + table).c_str(), -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
  }
  sqlite3_close(raw);
  return rows;
}

// The account's records have one connection, the engine's, so its file is locked for as long as
// it is open and the log's index needs no shared file; the common configuration stays readable
// by others.
TEST_F(RecordDatabaseTest, AccountFileIsHeldByItsHolderAloneWhileTheCommonFileIsShared) {
  ConfigRecord row;
  row.strVUNumber = L"5";
  ASSERT_TRUE(GetConfigDatabase()->GetConfig()->AddConfigRecord(row));
  const std::wstring path = MainDatabasePath(L"5");
  FileRecord file;
  file.ucID[0] = 5;
  file.strLocalPath = folder_.Child(L"Sync5\\f");
  ASSERT_TRUE(OpenMainDatabase(path)->GetFileInfo()->AddFileRecordAsGiven(file));

  EXPECT_EQ(-1, CountRowsFromOutside(path, "FileInfo"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((path + L"-shm").c_str()));
  EXPECT_EQ(1, CountRowsFromOutside(ConfigDatabasePath(), "Config"));
  FileRecord out;
  EXPECT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(file.ucID, out));  // its own reads go on

  CloseRecordDatabases();
  EXPECT_EQ(1, CountRowsFromOutside(path, "FileInfo"));  // closed, the row is in the file for anyone
}

TEST_F(RecordDatabaseTest, UnopenableFileGivesFailingRecordClasses) {
  core_log::ScopedLogCapture log;
  // A folder where the file should be: the open fails.
  CreateDirectoryW(folder_.Child(L"blocked").c_str(), nullptr);
  CreateDirectoryW(folder_.Child(L"blocked\\Lumo.db").c_str(), nullptr);
  CMainDatabase* main = OpenMainDatabase(folder_.Child(L"blocked\\Lumo.db"));
  EXPECT_FALSE(main->connection().IsOpen());
  EXPECT_TRUE(log.Contains("Exception Occured: unable to open database"));
  FileRecord file;
  EXPECT_FALSE(main->GetFileInfo()->AddFileRecordAsGiven(file));
  UploadFileRecord upload;
  EXPECT_FALSE(main->GetUploadFileInfo()->GetUploadFileRecord(L"x", upload));
}

TEST_F(RecordDatabaseTest, CurrentLoginReadsTheRowFreshOnEveryCall) {
  CurrentLogin* login = CurrentLogin::GetInstance();
  EXPECT_EQ(L"", login->GetLocalPath());  // no account yet: the default, empty folder

  ConfigRecord row;
  row.strVUNumber = L"100";
  row.strUserName = L"张三";
  row.strLocalPath = L"C:\\Lumo";
  row.ucParentId[2] = 0x5A;
  IConfig* config = GetConfigDatabase()->GetConfig();
  ASSERT_TRUE(config->AddConfigRecord(row));
  login->SetAccount(L"100");
  EXPECT_EQ(L"100", login->GetAccount());
  EXPECT_EQ(L"C:\\Lumo", login->GetLocalPath());
  EXPECT_EQ(L"张三", login->GetUserName());
  uint8_t id[4] = {};
  login->GetRootId(id);
  EXPECT_EQ(0x5A, id[2]);

  row.strLocalPath = L"D:\\Moved";  // the GUI changes the folder
  ASSERT_TRUE(config->SetConfigRecord(row, kConfigLocalPath));
  EXPECT_EQ(L"D:\\Moved", login->GetLocalPath());

  ConfigRecord current;
  ASSERT_TRUE(login->GetConfigRecord(current));
  EXPECT_EQ(L"100", current.strVUNumber);
  std::wstring reused = L"D:\\Moved";  // the store reads the folder into the same text row after row
  login->SetAccount(L"101");
  EXPECT_FALSE(login->GetConfigRecord(current));
  EXPECT_EQ(L"", login->GetLocalPath());
  login->GetLocalPath(reused);
  EXPECT_EQ(L"", reused);
}

TEST(CurrentLoginTest, SpaceFiguresHoldWholeValues) {
  CurrentLogin* login = CurrentLogin::GetInstance();
  login->SetSpace(0x0000000100000001ull, 0xFFFFFFFF00000000ull);
  EXPECT_EQ(0x0000000100000001ull, login->GetTotalSpace());
  EXPECT_EQ(0xFFFFFFFF00000000ull, login->GetUsedSpace());
}

// A file from a build whose NOCASE folded ASCII letters alone: its key index is in SQLite's own
// order ('_' before letters, "\u00C4" apart from "\u00E4"). Opened now, every key is found by any
// spelling the file system takes for it, the younger of two keys that are one place goes, and
// the indexes agree with the rows.
TEST_F(RecordDatabaseTest, FileIndexedByAsciiFoldingIsReindexedOnce) {
  const std::wstring path = MainDatabasePath(L"9");
  CreateDirectoryW(folder_.Child(L"9").c_str(), nullptr);
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open16(path.c_str(), &raw));
  const std::wstring create = CreateSql(kUploadFileInfoTable);
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, std::string(create.begin(), create.end()).c_str(), nullptr, nullptr, nullptr));
  const char* keys[] = {"a_b", "aab", "aZb", "\xC3\x84pfel\\x", "\xC3\xA4pfel\\x", "abc"};
  for (const char* key : keys) {
    const std::string insert = std::string("insert into UploadFileInfo(LocalPath,LocalUploadPath,FileID,ParentID,"
                                           "FileVersion,SHA,MD5,LocalSize,FileName,DOVID,LocalMTime,LocalCTime,"
                                           "HaveUploadedSize) values('") +
                               key + "','',x'00',x'00',0,x'00',x'00',0,'','',0,0,0)";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, insert.c_str(), nullptr, nullptr, nullptr)) << key;
  }
  sqlite3_close(raw);

  CMainDatabase* main = OpenMainDatabase(path);
  IUploadFileInfo* uploads = main->GetUploadFileInfo();
  UploadFileRecord out;
  for (const wchar_t* spelling : {L"A_B", L"AAB", L"azb", L"ABC", L"\x00E4PFEL\\X", L"\x00C4pfel\\x"}) {
    EXPECT_TRUE(uploads->GetUploadFileRecord(spelling, out)) << spelling[0] << spelling[1];
  }
  EXPECT_EQ(L"\x00C4pfel\\x", out.strLocalPath);  // the older row stays
  EXPECT_EQ(5, sqlite3x::DbCommand(main->connection(), L"select count(*) from UploadFileInfo").ExecuteInt64());
  {
    // Gone before the holder closes: a statement left open keeps the file, and its lock, open.
    sqlite3x::DbCommand check(main->connection(), L"PRAGMA integrity_check;");
    sqlite3x::DbReader verdict = check.ExecuteReader();
    ASSERT_TRUE(verdict.Read());
    EXPECT_EQ("ok", verdict.GetString(0));
  }

  // Once: a key added now is not taken for an old one at the next open.
  UploadFileRecord added;
  added.strLocalPath = L"\x00E4\x00E4";
  ASSERT_TRUE(uploads->AddUploadFileRecord(added));
  CloseRecordDatabases();
  ASSERT_TRUE(OpenMainDatabase(path)->GetUploadFileInfo()->GetUploadFileRecord(L"\x00C4\x00C4", out));
  EXPECT_EQ(1, sqlite3x::DbCommand(GetMainDatabase()->connection(), L"PRAGMA user_version;").ExecuteInt64());
}

}  // namespace
