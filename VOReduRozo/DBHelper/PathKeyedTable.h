#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/RecordBinder.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

// The statements shared by the two transfer tables (UploadFileInfo, DownloadFileInfo): rows
// keyed by LocalPath (first column), a second path (second column), no cache. The failure of a
// statement is logged with the caller's message and reported as FALSE.
template <class Record>
class PathKeyedTable {
 public:
  struct Messages {
    const char* add;
    const char* get;
    const char* set;
    const char* del;
    const char* del_all;
  };

  PathKeyedTable(sqlite3x::DbConnection* connection, const TableDef<Record>& table,
                 std::wstring Record::*secondPath, const wchar_t* selectSql, const wchar_t* deleteSql,
                 const wchar_t* deleteAllSql, const Messages& messages)
      : connection_(connection), table_(table), second_path_(secondPath), select_sql_(selectSql),
        delete_sql_(deleteSql), delete_all_sql_(deleteAllSql), messages_(messages) {}

  BOOL Add(const Record& record) {
    if (!Connected()) return FALSE;
    const Record stored = Normalised(record);
    return Run(messages_.add, [&] {
      sqlite3x::DbCommand command(*connection_, InsertSql(table_));
      BindRecord(command, table_, stored, kAllColumns, true);
      command.ExecuteNonQuery();
    });
  }

  BOOL Get(const std::wstring& path, Record& record) {
    if (!Connected()) return FALSE;
    bool found = false;
    const BOOL ok = Run(messages_.get, [&] {
      sqlite3x::DbCommand command(*connection_, select_sql_);
      command.Bind(1, path);
      sqlite3x::DbReader reader = command.ExecuteReader();
      if (reader.Read()) {
        ReadRecord(reader, table_, record);
        found = true;
      }
    });
    return ok && found;
  }

  BOOL Set(const Record& record, uint32_t mask) {
    if (!Connected()) return FALSE;
    const Record stored = Normalised(record);
    return Run(messages_.set, [&] {
      sqlite3x::DbCommand command(*connection_, UpdateSql(table_, mask));
      const int bound = BindRecord(command, table_, stored, mask, false);
      command.Bind(bound + 1, stored.strLocalPath);
      command.ExecuteNonQuery();
    });
  }

  BOOL Del(const std::wstring& path) {
    if (!Connected()) return FALSE;
    return Run(messages_.del, [&] {
      sqlite3x::DbCommand command(*connection_, delete_sql_);
      command.Bind(1, path);
      command.ExecuteNonQuery();
    });
  }

  BOOL DelAll() {
    if (!Connected()) return FALSE;
    return Run(messages_.del_all, [&] { connection_->Execute(delete_all_sql_); });
  }

 private:
  bool Connected() const { return connection_ && connection_->IsOpen(); }

  Record Normalised(const Record& record) const {
    Record stored = record;
    for (std::wstring* path : {&stored.strLocalPath, &(stored.*second_path_)}) {
      if (!path->empty() && path->back() == L'\\') path->pop_back();
    }
    return stored;
  }

  template <class Body>
  BOOL Run(const char* message, Body body) {
    try {
      body();
      return TRUE;
    } catch (const sqlite3x::database_error& e) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, message, e.what());
      return FALSE;
    }
  }

  sqlite3x::DbConnection* connection_;
  const TableDef<Record>& table_;
  std::wstring Record::*second_path_;
  const wchar_t* select_sql_;
  const wchar_t* delete_sql_;
  const wchar_t* delete_all_sql_;
  Messages messages_;
};
