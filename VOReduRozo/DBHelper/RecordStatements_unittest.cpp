#include "VOReduRozo/DBHelper/RecordStatements.h"

#include <gtest/gtest.h>

#include <string>

#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

namespace {

TEST(RecordStatementsTest, CreateTableTexts) {
  EXPECT_EQ(
      L"create table IF NOT EXISTS Config(VUNumber TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,"
      L"UserName TEXT COLLATE NOCASE,GUID TEXT COLLATE NOCASE,LocalPath TEXT COLLATE NOCASE,"
      L"ProxyServer TEXT COLLATE NOCASE,ProxyPort INT,DownloadSpeed INT,UploadSpeed INT,"
      L"ParentID BLOB NOT NULL,SyncVersion BIGINT,ShowTrayTips INT,DownloadType INT,UploadType INT,"
      L"ProxyType INT,NeedUserPwd INT,ProxyUsername Text COLLATE NOCASE,"
      L"ProxyPassword Text COLLATE NOCASE,StartWithComputer INT,LoginCount INT)",
      CreateSql(kConfigTable));
  EXPECT_EQ(
      L"create table IF NOT EXISTS FileInfo(ID BLOB NOT NULL PRIMARY KEY,"
      L"ServerName TEXT COLLATE NOCASE NOT NULL,ParentID BLOB NOT NULL,"
      L"ParentPath TEXT COLLATE NOCASE NOT NULL,Version BIGINT NOT NULL,"
      L"LocalPath TEXT COLLATE NOCASE NOT NULL,IsDir BOOL NOT NULL,LocalSize BIGINT NOT NULL,"
      L"LocalMTime BIGINT NOT NULL,LocalCTime BIGINT NOT NULL,SHA BLOB NOT NULL,MD5 BLOB NOT NULL)",
      CreateSql(kFileInfoTable));
  EXPECT_EQ(
      L"create table IF NOT EXISTS DownloadFileInfo(LocalPath TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,"
      L"LocalDownloadPath TEXT COLLATE NOCASE NOT NULL,FileID BLOB NOT NULL,ParentID BLOB NOT NULL,"
      L"ParentVersion BIGINT NOT NULL,FileName TEXT COLLATE NOCASE NOT NULL,"
      L"DOVID TEXT COLLATE NOCASE NOT NULL,ServerFileVersion BIGINT NOT NULL,"
      L"ServerParentVersion BIGINT NOT NULL,URL TEXT COLLATE NOCASE NOT NULL,"
      L"CookieName TEXT COLLATE NOCASE NOT NULL,CookieValue TEXT COLLATE NOCASE NOT NULL,"
      L"ServerAddr TEXT COLLATE NOCASE NOT NULL,ServerPort SMALLINT)",
      CreateSql(kDownloadFileInfoTable));
  EXPECT_EQ(
      L"create table IF NOT EXISTS UploadFileInfo(LocalPath TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,"
      L"LocalUploadPath TEXT COLLATE NOCASE NOT NULL,FileID BLOB NOT NULL,ParentID BLOB NOT NULL,"
      L"FileVersion BIGINT NOT NULL,SHA BLOB NOT NULL,MD5 BLOB NOT NULL,LocalSize BIGINT NOT NULL,"
      L"FileName TEXT COLLATE NOCASE NOT NULL,DOVID TEXT COLLATE NOCASE NOT NULL,"
      L"LocalMTime BIGINT NOT NULL,LocalCTime BIGINT NOT NULL,HaveUploadedSize BIGINT NOT NULL)",
      CreateSql(kUploadFileInfoTable));
}

TEST(RecordStatementsTest, ConfigInsertNamesAndBindsAllNineteenColumns) {
  EXPECT_EQ(
      L"insert into Config(VUNumber,UserName,GUID,LocalPath,ProxyServer,ProxyPort,DownloadSpeed,"
      L"UploadSpeed,ParentID,SyncVersion,ShowTrayTips,DownloadType,UploadType,ProxyType,NeedUserPwd,"
      L"ProxyUsername,ProxyPassword,StartWithComputer,LoginCount) "
      L"values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
      InsertSql(kConfigTable));
}

TEST(RecordStatementsTest, UpdateByMask) {
  struct Case {
    uint32_t mask;
    std::wstring sql;
  } cases[] = {
      {0x2, L"update Config set UserName=? where VUNumber=?;"},
      {0x200 | 0x8, L"update Config set LocalPath=?,SyncVersion=? where VUNumber=?;"},
      {0x80000 | 0x40000, L"update Config set LoginCount=? where VUNumber=?;"},  // bit 19 is no column
      {0, L"update Config set  where VUNumber=?;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sql, UpdateSql(kConfigTable, c.mask)) << c.mask;
  EXPECT_EQ(L"update FileInfo set MD5=? where ID=?;", UpdateSql(kFileInfoTable, 0x800));
  EXPECT_EQ(L"update UploadFileInfo set HaveUploadedSize=? where LocalPath=?;",
            UpdateSql(kUploadFileInfoTable, 0x1000));
  EXPECT_EQ(L"update DownloadFileInfo set ServerPort=? where LocalPath=?;",
            UpdateSql(kDownloadFileInfoTable, 0x2000));
}

TEST(RecordStatementsTest, DatabaseRejectsAnUpdateWithoutColumns) {
  sqlite3x::DbConnection db;
  db.Open(L":memory:");
  db.Execute(CreateSql(kConfigTable));
  EXPECT_THROW(sqlite3x::DbCommand(db, UpdateSql(kConfigTable, 0)), sqlite3x::database_error);
}

TEST(RecordStatementsTest, EveryStatementPreparesAgainstTheSchema) {
  sqlite3x::DbConnection db;
  db.Open(L":memory:");
  for (const std::wstring& create : {CreateSql(kConfigTable), CreateSql(kFileInfoTable),
                                     CreateSql(kUploadFileInfoTable), CreateSql(kDownloadFileInfoTable)}) {
    db.Execute(create);
    db.Execute(create);  // IF NOT EXISTS: a second open keeps the table
  }
  const wchar_t* fixed[] = {
      sql::kSelectAllConfig,   sql::kSelectConfig,        sql::kDeleteConfig,      sql::kDeleteAllConfig,
      sql::kSelectFileById,    sql::kSelectFileByPath,    sql::kSelectFilesUnderDir, sql::kDeleteFileById,
      sql::kSelectFilesByParent, sql::kDeleteFilesByParent, sql::kSelectMaxVersion, sql::kSelectFilesNewer,
      sql::kSelectFilesOlder,  sql::kSelectAllFiles,      sql::kDeleteAllFiles,    sql::kSelectDownload,
      sql::kDeleteDownload,    sql::kDeleteAllDownloads,  sql::kSelectUpload,      sql::kDeleteUpload,
      sql::kDeleteAllUploads,
  };
  for (const wchar_t* text : fixed) EXPECT_NO_THROW(sqlite3x::DbCommand(db, text)) << text;
  EXPECT_NO_THROW(sqlite3x::DbCommand(db, InsertSql(kFileInfoTable)));
  EXPECT_NO_THROW(sqlite3x::DbCommand(db, UpdateSql(kDownloadFileInfoTable, kAllColumns)));
}

TEST(RecordStatementsTest, PackedPositionsFollowTheColumnWidths) {
  const uint32_t text = static_cast<uint32_t>(sizeof(std::wstring));
  // SyncVersion follows five texts, three INTs and a 4-byte blob: not 8-aligned in general.
  EXPECT_EQ(5 * text + 3 * 4 + 4, kConfigColumns[9].position);
  EXPECT_EQ(0x40000u, kConfigColumns[18].mask);
  EXPECT_EQ(4 + text + 4 + text + 8 + text + 4 + 8 + 8 + 8, kFileInfoColumns[10].position);
}

}  // namespace
