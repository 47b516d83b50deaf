#include "VOReduRozo/DBHelper/sqlite3x.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"

namespace {

using sqlite3x::database_error;
using sqlite3x::DbCommand;
using sqlite3x::DbConnection;
using sqlite3x::DbReader;
using sqlite3x::DbTransaction;

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const database_error& e) {
    return e.what();
  }
  return "(no error)";
}

class SqliteWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Open(folder_.Child(L"w.db"));
    db_.Execute(L"create table t(i INT, b BLOB, s TEXT)");
  }
  ScopedTempDir folder_;
  DbConnection db_;
};

TEST_F(SqliteWrapperTest, EachFixedTextInItsSituation) {
  DbConnection closed;
  EXPECT_EQ("database is not open", ErrorOf([&] { closed.Execute(L"select 1"); }));
  EXPECT_EQ("database is not open", ErrorOf([&] { closed.SetBusyTimeout(10); }));
  EXPECT_EQ("database is not open", ErrorOf([&] { DbCommand c(closed, L"select 1"); }));
  EXPECT_EQ("unable to open database",
            ErrorOf([&] { closed.Open(folder_.Child(L"no such folder\\x.db")); }));
  EXPECT_FALSE(closed.IsOpen());

  DbCommand empty(db_, L"select i from t");
  EXPECT_EQ("nothing to read", ErrorOf([&] { empty.ExecuteInt64(); }));

  db_.Execute(L"insert into t values(7, x'01', 'a')");
  DbCommand select(db_, L"select i, s from t");
  DbReader reader = select.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ("index out of range", ErrorOf([&] { reader.GetInt(2); }));
  EXPECT_EQ("index out of range", ErrorOf([&] { reader.GetString(-1); }));
  reader.Close();
  EXPECT_EQ("reader is closed", ErrorOf([&] { reader.GetInt(0); }));
  EXPECT_EQ("reader is closed", ErrorOf([&] { reader.Read(); }));
  DbReader never;
  EXPECT_EQ("reader is closed", ErrorOf([&] { never.GetBlob(0); }));
}

TEST_F(SqliteWrapperTest, OtherFailuresCarrySqlitesOwnMessage) {
  EXPECT_EQ("no such table: missing", ErrorOf([&] { DbCommand c(db_, L"select * from missing"); }));
  db_.Execute(L"create table u(k TEXT PRIMARY KEY)");
  db_.Execute(L"insert into u values('a')");
  EXPECT_EQ("UNIQUE constraint failed: u.k", ErrorOf([&] { db_.Execute(L"insert into u values('a')"); }));
  DbCommand c(db_, L"select ?");
  EXPECT_EQ("column index out of range", ErrorOf([&] { c.Bind(2, 1); }));
}

TEST_F(SqliteWrapperTest, ValuesRoundTripAtFullWidth) {
  DbCommand insert(db_, L"insert into t values(?, ?, ?)");
  const unsigned char zeros[20] = {};
  insert.Bind(1, -5);  // 32-bit values are bound sign-extended
  insert.Bind(2, zeros, sizeof(zeros));
  insert.Bind(3, std::wstring(L"中文 \U0001F600"));
  insert.ExecuteNonQuery();
  insert.Reset();
  insert.Bind(1, int64_t{1} << 40);
  insert.Bind(2, nullptr, 0);  // stays a blob, not NULL
  insert.Bind(3, std::string("\xE4\xB8\xAD"));
  insert.ExecuteNonQuery();

  DbCommand select(db_, L"select i, b, s, typeof(b) from t order by rowid");
  DbReader reader = select.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(-5, reader.GetInt(0));
  EXPECT_EQ(std::string(20, '\0'), reader.GetBlob(1));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", reader.GetString(2));
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(int64_t{1} << 40, reader.GetInt64(0));
  EXPECT_EQ("", reader.GetBlob(1));
  EXPECT_EQ("blob", reader.GetString(3));
  EXPECT_EQ("\xE4\xB8\xAD", reader.GetString(2));
  EXPECT_FALSE(reader.Read());
}

TEST_F(SqliteWrapperTest, ReaderKeepsTheStatementAfterTheCommandIsGone) {
  db_.Execute(L"insert into t values(1, x'', 'a')");
  db_.Execute(L"insert into t values(2, x'', 'b')");
  DbReader reader;
  {
    DbCommand select(db_, L"select i from t order by i");
    reader = select.ExecuteReader();
  }
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(1, reader.GetInt(0));
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(2, reader.GetInt(0));
  EXPECT_FALSE(reader.Read());
}

TEST_F(SqliteWrapperTest, TransactionRollsBackUnlessCommitted) {
  {
    DbTransaction transaction(db_);
    db_.Execute(L"insert into t values(1, x'', 'a')");
  }
  {
    DbTransaction transaction(db_);
    db_.Execute(L"insert into t values(2, x'', 'b')");
    transaction.Commit();
  }
  DbCommand count(db_, L"select count(*), max(i) from t");
  DbReader reader = count.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(1, reader.GetInt(0));
  EXPECT_EQ(2, reader.GetInt(1));
}

TEST_F(SqliteWrapperTest, FailedStepLeavesTheCommandReusable) {
  db_.Execute(L"create table u(k TEXT PRIMARY KEY)");
  DbCommand insert(db_, L"insert into u values(?)");
  insert.Bind(1, std::string("a"));
  insert.ExecuteNonQuery();
  EXPECT_EQ("UNIQUE constraint failed: u.k", ErrorOf([&] { insert.ExecuteNonQuery(); }));
  insert.Bind(1, std::string("b"));
  insert.ExecuteNonQuery();
  DbCommand count(db_, L"select count(*) from u");
  EXPECT_EQ(2, count.ExecuteInt64());
}

// A command whose reader stopped part way runs from the start again: its effect happens a second
// time rather than the old run being finished.
TEST_F(SqliteWrapperTest, RunAfterAReaderStoppedPartWayStartsAfresh) {
  DbCommand insert(db_, L"insert into t(i) values(7) returning i");
  DbReader reader = insert.ExecuteReader();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(7, reader.GetInt(0));
  insert.ExecuteNonQuery();
  insert.ExecuteNonQuery();
  DbCommand count(db_, L"select count(*) from t where i=7");
  EXPECT_EQ(3, count.ExecuteInt64());
}

TEST_F(SqliteWrapperTest, ReleaseMemoryFreesTheCachedPagesAndKeepsTheRows) {
  auto cacheBytes = [this] {
    int used = 0, highest = 0;
    sqlite3_db_status(db_.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
  };
  {
    DbTransaction transaction(db_);
    DbCommand insert(db_, L"insert into t(i, s) values(?, ?)");
    for (int i = 0; i < 2000; ++i) {
      insert.Bind(1, int64_t{i});
      insert.Bind(2, std::wstring(100, L'x'));
      insert.ExecuteNonQuery();
    }
    transaction.Commit();
  }
  ASSERT_EQ(2000, DbCommand(db_, L"select count(*) from t where s is not null").ExecuteInt64());
  const int filled = cacheBytes();
  ASSERT_GT(filled, 200 * 1024);  // the table's pages were read and written through the cache

  db_.ReleaseMemory();
  EXPECT_LT(cacheBytes(), filled / 10);
  EXPECT_EQ(2000, DbCommand(db_, L"select count(*) from t where s is not null").ExecuteInt64());

  DbConnection closed;
  closed.ReleaseMemory();  // nothing to free, no failure
}

}  // namespace
