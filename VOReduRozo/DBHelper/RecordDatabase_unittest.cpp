#include "VOReduRozo/DBHelper/RecordDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VOReduRozo/DBHelper/CConfig.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"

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
  login->SetAccount(L"101");
  EXPECT_FALSE(login->GetConfigRecord(current));
  EXPECT_EQ(L"", login->GetLocalPath());
}

TEST(CurrentLoginTest, SpaceFiguresHoldWholeValues) {
  CurrentLogin* login = CurrentLogin::GetInstance();
  login->SetSpace(0x0000000100000001ull, 0xFFFFFFFF00000000ull);
  EXPECT_EQ(0x0000000100000001ull, login->GetTotalSpace());
  EXPECT_EQ(0xFFFFFFFF00000000ull, login->GetUsedSpace());
}

}  // namespace
