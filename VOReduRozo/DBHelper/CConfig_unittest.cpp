#include "VOReduRozo/DBHelper/CConfig.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/ProtectedText.h"
#include "VOReduRozo/DBHelper/RecordBinder.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "VOReduRozo/DBHelper/Utf8Text.h"

namespace {

using sqlite3x::DbCommand;
using sqlite3x::DbReader;

class CConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.Child(L"LumoConfig.db");
    db_.Open(path_);
    db_.Execute(CreateSql(kConfigTable));
    config_.reset(new CConfig(&db_));
  }

  // The stored text of one column, straight from the table.
  std::string Column(const std::wstring& account, const std::wstring& column) {
    DbCommand select(db_, L"select " + column + L" from Config where VUNumber=?");
    select.Bind(1, dbhelper::ToUtf8(account));
    DbReader reader = select.ExecuteReader();
    EXPECT_TRUE(reader.Read());
    return reader.GetString(0);
  }

  static ConfigRecord Row(const std::wstring& account) {
    ConfigRecord row;
    row.strVUNumber = account;
    row.strUserName = L"user" + account;
    row.strLocalPath = L"C:\\Sync" + account;
    return row;
  }

  ScopedTempDir folder_;
  std::wstring path_;
  sqlite3x::DbConnection db_;
  std::unique_ptr<CConfig> config_;
};

TEST_F(CConfigTest, DefaultRecordMatchesTheCommonSettings) {
  const ConfigRecord row;
  EXPECT_EQ(L"0", row.strVUNumber);
  EXPECT_EQ(1u, row.uiShowTrayTips);
  EXPECT_EQ(1u, row.uiDownloadType);
  EXPECT_EQ(1u, row.uiUploadType);
  EXPECT_EQ(1u, row.uiProxyType);
  EXPECT_EQ(0u, row.uiNeedUserPwd);
  EXPECT_EQ(1u, row.uiStartWithComputer);
  EXPECT_EQ(0u, row.uiLoginCount);
}

TEST_F(CConfigTest, RowIsFoundUnderAnotherLetterCaseInCacheAndTable) {
  ASSERT_TRUE(config_->AddConfigRecord(Row(L"AbC")));
  ConfigRecord out;
  ASSERT_TRUE(config_->GetConfigRecord(L"aBc", out));
  EXPECT_EQ(L"userAbC", out.strUserName);

  CConfig reopened(&db_);  // fresh cache, loaded from the table
  ASSERT_TRUE(reopened.GetConfigRecord(L"ABC", out));
  EXPECT_EQ(L"C:\\SyncAbC", out.strLocalPath);

  // A row written behind the cache's back is found through the table, also in another case.
  CConfig other(&db_);
  ASSERT_TRUE(other.AddConfigRecord(Row(L"xyz")));
  ASSERT_TRUE(config_->GetConfigRecord(L"XYZ", out));
  EXPECT_EQ(L"userxyz", out.strUserName);
  EXPECT_FALSE(config_->GetConfigRecord(L"missing", out));
}

TEST_F(CConfigTest, MaskUpdateChangesOnlyItsColumnInTableAndCache) {
  ConfigRecord row = Row(L"5");
  row.ullSyncVersion = 10;
  ASSERT_TRUE(config_->AddConfigRecord(row));

  ConfigRecord change = Row(L"5");
  change.strUserName = L"changed";
  change.strLocalPath = L"C:\\Elsewhere";
  change.ullSyncVersion = 0x123456789ull;
  ASSERT_TRUE(config_->SetConfigRecord(change, kConfigSyncVersion));

  ConfigRecord cached;
  ASSERT_TRUE(config_->GetConfigRecord(L"5", cached));
  EXPECT_EQ(0x123456789ull, cached.ullSyncVersion);
  EXPECT_EQ(L"user5", cached.strUserName);
  EXPECT_EQ(L"C:\\Sync5", cached.strLocalPath);

  CConfig fromTable(&db_);
  ConfigRecord stored;
  ASSERT_TRUE(fromTable.GetConfigRecord(L"5", stored));
  EXPECT_EQ(0x123456789ull, stored.ullSyncVersion);
  EXPECT_EQ(L"user5", stored.strUserName);
  EXPECT_EQ(L"C:\\Sync5", stored.strLocalPath);

  // Every column, as the GUI stores a whole row.
  ASSERT_TRUE(config_->SetConfigRecord(change, kAllColumns));
  ASSERT_TRUE(config_->GetConfigRecord(L"5", cached));
  EXPECT_EQ(L"C:\\Elsewhere", cached.strLocalPath);
  EXPECT_EQ("C:\\Elsewhere", Column(L"5", L"LocalPath"));
}

TEST_F(CConfigTest, FailuresAreReportedAndLoggedWithTheirTexts) {
  core_log::ScopedLogCapture log;
  ASSERT_TRUE(config_->AddConfigRecord(Row(L"1")));
  EXPECT_FALSE(config_->AddConfigRecord(Row(L"1")));
  EXPECT_TRUE(log.Contains("AddConfigRecord : Exception Occured: UNIQUE constraint failed: Config.VUNumber"));

  EXPECT_FALSE(config_->SetConfigRecord(Row(L"1"), 0));  // no column: the database rejects it
  EXPECT_TRUE(log.Contains("SetConfigRecord : Exception Occured: "));

  // The cache still holds exactly the one row.
  std::list<ConfigRecord> all;
  ASSERT_TRUE(config_->GetAllConfigRecords(all));
  EXPECT_EQ(1u, all.size());

  db_.Execute(L"drop table Config");
  ConfigRecord out;
  EXPECT_FALSE(config_->DelConfigRecord(L"1"));
  EXPECT_TRUE(log.Contains("DelConfigRecord : Exception Occured: no such table: Config"));
  EXPECT_FALSE(config_->GetConfigRecord(L"2", out));
  EXPECT_TRUE(log.Contains("GetConfigRecord : Exception Occured: no such table: Config"));
  EXPECT_FALSE(config_->DelAllConfigRecord());
  EXPECT_TRUE(log.Contains("DelAllConfigRecord : Exception Occured: no such table: Config"));
  EXPECT_TRUE(config_->GetConfigRecord(L"1", out));  // the cache was left as it was
}

TEST_F(CConfigTest, WithoutConnectionEveryCallFails) {
  CConfig none(nullptr);
  ConfigRecord out;
  EXPECT_FALSE(none.AddConfigRecord(Row(L"1")));
  EXPECT_FALSE(none.GetConfigRecord(L"1", out));
  EXPECT_FALSE(none.SetConfigRecord(Row(L"1"), kAllColumns));
  EXPECT_FALSE(none.DelConfigRecord(L"1"));
  EXPECT_FALSE(none.DelAllConfigRecord());
}

TEST_F(CConfigTest, DeletesReachTableAndCache) {
  ASSERT_TRUE(config_->AddConfigRecord(Row(L"1")));
  ASSERT_TRUE(config_->AddConfigRecord(Row(L"2")));
  ASSERT_TRUE(config_->DelConfigRecord(L"1"));
  ConfigRecord out;
  EXPECT_FALSE(config_->GetConfigRecord(L"1", out));
  EXPECT_TRUE(config_->GetConfigRecord(L"2", out));
  ASSERT_TRUE(config_->DelAllConfigRecord());
  EXPECT_FALSE(config_->GetConfigRecord(L"2", out));
  EXPECT_EQ(0, DbCommand(db_, L"select count(*) from Config").ExecuteInt64());
}

TEST_F(CConfigTest, ProxyPasswordIsNeverStoredInTheClear) {
  core_log::ScopedLogCapture log;
  const std::wstring secret = L"Pa55-秘密-word";
  ConfigRecord row = Row(L"9");
  row.strProxyPassword = secret;
  ASSERT_TRUE(config_->AddConfigRecord(row));

  ConfigRecord out;
  ASSERT_TRUE(config_->GetConfigRecord(L"9", out));
  EXPECT_EQ(secret, out.strProxyPassword);
  const std::string stored = Column(L"9", L"ProxyPassword");
  EXPECT_EQ(0u, stored.find("{DPAPI}"));

  ConfigRecord change = row;
  change.strProxyPassword = L"second-Secret";
  ASSERT_TRUE(config_->SetConfigRecord(change, kConfigProxyPassword));
  CConfig reloaded(&db_);
  ASSERT_TRUE(reloaded.GetConfigRecord(L"9", out));
  EXPECT_EQ(L"second-Secret", out.strProxyPassword);

  for (const std::string& line : log.lines()) EXPECT_EQ(std::string::npos, line.find("Pa55")) << line;
  config_.reset();
  db_.Close();
  const std::string file = ScopedTempDir::ReadText(path_);
  ASSERT_FALSE(file.empty());
  for (const std::wstring& plain : {secret, std::wstring(L"second-Secret")}) {
    const std::string utf8 = dbhelper::ToUtf8(plain);
    const std::string utf16(reinterpret_cast<const char*>(plain.data()), plain.size() * sizeof(wchar_t));
    EXPECT_EQ(std::string::npos, file.find(utf8));
    EXPECT_EQ(std::string::npos, file.find(utf16));
  }
}

TEST_F(CConfigTest, LegacyPlainPasswordIsReadAndThenProtected) {
  ConfigRecord row = Row(L"3");
  DbCommand insert(db_, InsertSql(kConfigTable));
  row.strProxyPassword = L"old-plain";
  BindRecord(insert, kConfigTable, row, kAllColumns, true);  // as an older version stored it
  insert.ExecuteNonQuery();

  CConfig loaded(&db_);
  ConfigRecord out;
  ASSERT_TRUE(loaded.GetConfigRecord(L"3", out));
  EXPECT_EQ(L"old-plain", out.strProxyPassword);
  EXPECT_EQ(0u, Column(L"3", L"ProxyPassword").find("{DPAPI}"));
}

TEST_F(CConfigTest, UnreadableProtectedPasswordGivesEmptyNotTheStoredText) {
  ConfigRecord row = Row(L"4");
  DbCommand insert(db_, InsertSql(kConfigTable));
  row.strProxyPassword = L"{DPAPI}AAAA";  // not data this user protected
  BindRecord(insert, kConfigTable, row, kAllColumns, true);
  insert.ExecuteNonQuery();
  CConfig loaded(&db_);
  ConfigRecord out;
  ASSERT_TRUE(loaded.GetConfigRecord(L"4", out));
  EXPECT_EQ(L"", out.strProxyPassword);
  EXPECT_EQ(L"user4", out.strUserName);
}

TEST(ProtectedTextTest, RoundTripsAndRejectsDamage) {
  std::wstring stored, plain;
  ASSERT_TRUE(ProtectText(L"", &stored));
  EXPECT_EQ(L"", stored);
  ASSERT_TRUE(ProtectText(L"x\U0001F600", &stored));
  EXPECT_TRUE(IsProtectedText(stored));
  ASSERT_TRUE(UnprotectText(stored, &plain));
  EXPECT_EQ(L"x\U0001F600", plain);

  const std::wstring damaged[] = {stored.substr(0, stored.size() - 4), stored + L"=", L"{DPAPI}!!!!", L"{DPAPI}"};
  for (const std::wstring& bad : damaged) {
    EXPECT_FALSE(UnprotectText(bad, &plain)) << std::string(bad.begin(), bad.end());
    EXPECT_EQ(L"", plain);
  }
  ASSERT_TRUE(UnprotectText(L"legacy", &plain));
  EXPECT_EQ(L"legacy", plain);
}

}  // namespace
