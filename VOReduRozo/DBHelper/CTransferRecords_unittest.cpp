#include "VOReduRozo/DBHelper/CTransferRecords.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"

namespace {

class TransferRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Open(folder_.Child(L"Lumo.db"));
    db_.Execute(CreateSql(kUploadFileInfoTable));
    db_.Execute(CreateSql(kDownloadFileInfoTable));
  }
  ScopedTempDir folder_;
  sqlite3x::DbConnection db_;
};

TEST_F(TransferRecordsTest, UploadRowsByPath) {
  CUploadFileInfo uploads(&db_);
  UploadFileRecord r;
  r.strLocalPath = L"C:\\Sync\\大文件.bin\\";
  r.strLocalUploadPath = L"C:\\Sync\\.Lumo.Cache\\up\\";
  r.ullHaveUploadedSize = 1ull << 33;
  r.strDOVID = L"dov";
  ASSERT_TRUE(uploads.AddUploadFileRecord(r));

  UploadFileRecord out;
  ASSERT_TRUE(uploads.GetUploadFileRecord(L"c:\\sync\\大文件.bin", out));  // trailing '\' dropped, ASCII case ignored
  EXPECT_EQ(L"C:\\Sync\\大文件.bin", out.strLocalPath);
  EXPECT_EQ(L"C:\\Sync\\.Lumo.Cache\\up", out.strLocalUploadPath);
  EXPECT_EQ(r.ullHaveUploadedSize, out.ullHaveUploadedSize);

  out.ullHaveUploadedSize = 5;
  out.strDOVID = L"not stored";
  ASSERT_TRUE(uploads.SetUploadFileRecord(out, kUploadFileInfoColumns[12].mask));
  UploadFileRecord again;
  ASSERT_TRUE(uploads.GetUploadFileRecord(L"C:\\Sync\\大文件.bin", again));
  EXPECT_EQ(5u, again.ullHaveUploadedSize);
  EXPECT_EQ(L"dov", again.strDOVID);

  core_log::ScopedLogCapture log;
  EXPECT_FALSE(uploads.AddUploadFileRecord(r));
  EXPECT_TRUE(log.Contains("AddUploadFileRecord : Exception Occured: UNIQUE constraint failed: UploadFileInfo.LocalPath"));

  ASSERT_TRUE(uploads.DelUploadFileRecord(L"C:\\SYNC\\大文件.bin"));
  EXPECT_FALSE(uploads.GetUploadFileRecord(L"C:\\Sync\\大文件.bin", again));
  ASSERT_TRUE(uploads.DelAllUploadFileRecord());
}

TEST_F(TransferRecordsTest, DownloadRowsByPath) {
  CDownloadFileInfo downloads(&db_);
  DownloadFileRecord r;
  r.strLocalPath = L"C:\\Sync\\a.txt";
  r.strLocalDownloadPath = L"C:\\Sync\\.Lumo.Cache\\a\\";
  r.usServerPort = 8080;
  r.strCookieValue = L"c";
  ASSERT_TRUE(downloads.AddDownloadFileRecord(r));
  DownloadFileRecord out;
  ASSERT_TRUE(downloads.GetDownloadFileRecord(L"C:\\Sync\\A.txt", out));
  EXPECT_EQ(L"C:\\Sync\\.Lumo.Cache\\a", out.strLocalDownloadPath);
  EXPECT_EQ(8080, out.usServerPort);
  ASSERT_TRUE(downloads.DelAllDownloadFileRecord());
  EXPECT_FALSE(downloads.GetDownloadFileRecord(L"C:\\Sync\\a.txt", out));

  core_log::ScopedLogCapture log;
  db_.Execute(L"drop table DownloadFileInfo");
  EXPECT_FALSE(downloads.GetDownloadFileRecord(L"C:\\Sync\\a.txt", out));
  EXPECT_TRUE(log.Contains("GetDownloadFileRecord : Exception Occured: no such table: DownloadFileInfo"));

  CDownloadFileInfo closed(nullptr);
  EXPECT_FALSE(closed.AddDownloadFileRecord(r));
}

}  // namespace
