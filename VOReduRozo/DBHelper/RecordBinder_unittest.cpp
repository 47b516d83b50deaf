#include "VOReduRozo/DBHelper/RecordBinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"

namespace {

using sqlite3x::DbCommand;
using sqlite3x::DbConnection;
using sqlite3x::DbReader;

class RecordBinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Open(L":memory:");
    db_.Execute(CreateSql(kConfigTable));
    db_.Execute(CreateSql(kFileInfoTable));
    db_.Execute(CreateSql(kUploadFileInfoTable));
    db_.Execute(CreateSql(kDownloadFileInfoTable));
  }

  template <class Record>
  void Insert(const TableDef<Record>& table, const Record& record) {
    DbCommand insert(db_, InsertSql(table));
    EXPECT_EQ(static_cast<int>(table.count), BindRecord(insert, table, record, 0, true));
    insert.ExecuteNonQuery();
  }

  template <class Record>
  Record ReadBack(const TableDef<Record>& table) {
    DbCommand select(db_, std::wstring(L"select * from ") + table.name);
    DbReader reader = select.ExecuteReader();
    Record record;
    EXPECT_TRUE(reader.Read());
    ReadRecord(reader, table, record);
    return record;
  }

  std::string Query(const std::wstring& sql) {
    DbCommand command(db_, sql);
    DbReader reader = command.ExecuteReader();
    EXPECT_TRUE(reader.Read());
    return reader.GetString(0);
  }

  DbConnection db_;
};

TEST_F(RecordBinderTest, ConfigRoundTripsWideTextAndHighUnsignedValues) {
  ConfigRecord in;
  in.strVUNumber = L"4000000000";
  in.strUserName = L"用户\U0001F600";
  in.strLocalPath = L"D:\\同步\\Lumo";
  in.uiProxyPort = 0x80000000u;
  in.uiDownloadSpeed = 0xFFFFFFFFu;
  in.ucParentId[0] = 0xFE;
  in.ucParentId[3] = 0x01;
  in.ullSyncVersion = 0xFFFFFFFFFFFFFFFEull;
  in.strProxyUsername = L"ü";
  Insert(kConfigTable, in);

  const ConfigRecord out = ReadBack(kConfigTable);
  EXPECT_EQ(in.strVUNumber, out.strVUNumber);
  EXPECT_EQ(in.strUserName, out.strUserName);
  EXPECT_EQ(in.strLocalPath, out.strLocalPath);
  EXPECT_EQ(in.uiProxyPort, out.uiProxyPort);
  EXPECT_EQ(in.uiDownloadSpeed, out.uiDownloadSpeed);
  EXPECT_EQ(0, std::memcmp(in.ucParentId, out.ucParentId, 4));
  EXPECT_EQ(in.ullSyncVersion, out.ullSyncVersion);
  EXPECT_EQ(in.strProxyUsername, out.strProxyUsername);
  // The file holds the unsigned values, as the sqlite3 shell would show them.
  EXPECT_EQ("2147483648|4294967295", Query(L"select ProxyPort || '|' || DownloadSpeed from Config"));
  EXPECT_EQ("\xE7\x94\xA8\xE6\x88\xB7\xF0\x9F\x98\x80", Query(L"select UserName from Config"));
}

TEST_F(RecordBinderTest, BlobsAreStoredAtFullWidthEvenWhenZero) {
  FileRecord file;  // all-zero ID, SHA and MD5
  file.strLocalPath = L"\\a";
  Insert(kFileInfoTable, file);
  EXPECT_EQ("4|4|20|16",
            Query(L"select length(ID)||'|'||length(ParentID)||'|'||length(SHA)||'|'||length(MD5) from FileInfo"));

  UploadFileRecord upload;
  upload.strLocalPath = L"\\u";
  Insert(kUploadFileInfoTable, upload);
  EXPECT_EQ("4|20|16", Query(L"select length(FileID)||'|'||length(SHA)||'|'||length(MD5) from UploadFileInfo"));
}

TEST_F(RecordBinderTest, TransferRecordsRoundTrip) {
  DownloadFileRecord down;
  down.strLocalPath = L"C:\\s\\文件.txt";
  down.strLocalDownloadPath = L"C:\\s\\.Lumo.Cache\\x";
  down.ucFileID[1] = 9;
  down.ullServerFileVersion = 1ull << 40;
  down.strCookieValue = L"v";
  down.usServerPort = 65535;
  Insert(kDownloadFileInfoTable, down);
  const DownloadFileRecord d = ReadBack(kDownloadFileInfoTable);
  EXPECT_EQ(down.strLocalPath, d.strLocalPath);
  EXPECT_EQ(down.strLocalDownloadPath, d.strLocalDownloadPath);
  EXPECT_EQ(9, d.ucFileID[1]);
  EXPECT_EQ(down.ullServerFileVersion, d.ullServerFileVersion);
  EXPECT_EQ(L"v", d.strCookieValue);
  EXPECT_EQ(65535, d.usServerPort);

  UploadFileRecord up;
  up.strLocalPath = L"C:\\s\\a";
  up.ucSHA[19] = 0xAB;
  up.AucMD5[0] = 0xCD;
  up.ullHaveUploadedSize = 123456789012ull;
  Insert(kUploadFileInfoTable, up);
  const UploadFileRecord u = ReadBack(kUploadFileInfoTable);
  EXPECT_EQ(0xAB, u.ucSHA[19]);
  EXPECT_EQ(0xCD, u.AucMD5[0]);
  EXPECT_EQ(up.ullHaveUploadedSize, u.ullHaveUploadedSize);
}

TEST_F(RecordBinderTest, MaskBindsOnlyItsColumnsInOrderAndTheKeyLast) {
  ConfigRecord row;
  row.strVUNumber = L"7";
  Insert(kConfigTable, row);
  ConfigRecord change;
  change.strVUNumber = L"7";
  change.strUserName = L"name";
  change.ullSyncVersion = 99;
  DbCommand update(db_, UpdateSql(kConfigTable, kConfigUserName | kConfigSyncVersion));
  const int bound = BindRecord(update, kConfigTable, change, kConfigUserName | kConfigSyncVersion, false);
  EXPECT_EQ(2, bound);
  update.Bind(bound + 1, dbhelper::ToUtf8(change.strVUNumber));
  update.ExecuteNonQuery();
  const ConfigRecord out = ReadBack(kConfigTable);
  EXPECT_EQ(L"name", out.strUserName);
  EXPECT_EQ(99u, out.ullSyncVersion);
  EXPECT_EQ(1u, out.uiShowTrayTips);  // untouched column keeps the default stored at insert
}

TEST_F(RecordBinderTest, OversizedStoredBlobIsCutToTheField) {
  db_.Execute(L"insert into FileInfo values(x'0102030405060708', 'n', x'01', 'p', 1, '\\x', 0, 0, 0, 0, x'', x'')");
  FileRecord out;
  out.ucParentID[1] = 0x77;
  DbCommand select(db_, L"select * from FileInfo");
  DbReader reader = select.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  ReadRecord(reader, kFileInfoTable, out);
  EXPECT_EQ(4, out.ucID[3]);
  EXPECT_EQ(1, out.ucParentID[0]);
  EXPECT_EQ(0x77, out.ucParentID[1]);  // a short blob leaves the rest of the field
}

// A table whose middle column carries a type code no case knows.
struct OddRecord {
  uint32_t first = 0;
  uint32_t odd = 0;
  uint32_t last = 0;
};
constexpr uint32_t kUnknownColumnType = 9;
const ColumnEntry kOddColumns[] = {
    {L"First", kColumnInt, 0, L"INT", 0, 0x1},
    {L"Odd", kUnknownColumnType, 0, L"INT", 0, 0x2},
    {L"Last", kColumnInt, 0, L"INT", 0, 0x4},
};
const FieldRef<OddRecord> kOddFields[] = {
    Field<&OddRecord::first>(),
    {kUnknownColumnType, 0, Field<&OddRecord::odd>().get, Field<&OddRecord::odd>().cget},
    Field<&OddRecord::last>(),
};
const TableDef<OddRecord> kOddTable = {L"Odd", L"First", kOddColumns, kOddFields, 3,
                                       "VOReduRozo/DBHelper/COddAccessor.cpp"};

TEST_F(RecordBinderTest, AnUnknownTypeIsLoggedAndSkippedWhileTheParametersKeepTheirNumbers) {
  db_.Execute(L"create table Odd(First INT,Odd INT,Last INT)");
  OddRecord in;
  in.first = 7;
  in.odd = 8;
  in.last = 9;
  {
    core_log::ScopedLogCapture log;
    DbCommand insert(db_, L"insert into Odd(First,Odd,Last) values(?,?,?);");
    EXPECT_EQ(3, BindRecord(insert, kOddTable, in, 0, true));
    insert.ExecuteNonQuery();
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_TRUE(log.Contains("Lumo_COddAccessor: Should not be here!")) << log.lines()[0];
  }
  // The odd column was left unbound (NULL); the last one still went to parameter 3.
  EXPECT_EQ("7|null|9", Query(L"select First || '|' || ifnull(Odd, 'null') || '|' || Last from Odd"));

  core_log::ScopedLogCapture log;
  DbCommand select(db_, L"select * from Odd");
  DbReader reader = select.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  OddRecord out;
  out.odd = 42;
  ReadRecord(reader, kOddTable, out);
  EXPECT_EQ(7u, out.first);
  EXPECT_EQ(42u, out.odd) << "the field keeps its value";
  EXPECT_EQ(9u, out.last);
  EXPECT_TRUE(log.Contains("Lumo_COddAccessor: Should not be here!"));
}

TEST(CopyColumnsTest, CopiesOnlyMaskedFields) {
  FileRecord from;
  from.ucSHA[5] = 1;
  from.strServerName = L"x";
  from.ullVersion = 5;
  FileRecord to;
  CopyColumns(kFileInfoTable, from, to, kFileSHA | kFileVersion);
  EXPECT_EQ(1, to.ucSHA[5]);
  EXPECT_EQ(5u, to.ullVersion);
  EXPECT_EQ(L"", to.strServerName);
}

}  // namespace
