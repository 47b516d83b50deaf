#include "VOReduRozo/DBHelper/CConfig.h"

#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/ProtectedText.h"
#include "VOReduRozo/DBHelper/RecordBinder.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/TextFold.h"

using sqlite3x::database_error;
using sqlite3x::DbCommand;
using sqlite3x::DbReader;

namespace {

// The row as it goes into the table: the password protected when its column is written.
bool ToStoredRow(const ConfigRecord& record, uint32_t mask, ConfigRecord* stored) {
  *stored = record;
  if (!(mask & kConfigProxyPassword)) return true;
  if (ProtectText(record.strProxyPassword, &stored->strProxyPassword)) return true;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Config %s: the proxy password cannot be protected; row not stored",
                  record.strVUNumber.c_str());
  return false;
}

// The row as it was read: the password in plain text (empty when it cannot be read back).
void RevealPassword(ConfigRecord* record) {
  std::wstring plain;
  if (!UnprotectText(record->strProxyPassword, &plain)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Config %s: the stored proxy password cannot be read back",
                    record->strVUNumber.c_str());
  }
  record->strProxyPassword.swap(plain);
}

}  // namespace

CConfig::CConfig(sqlite3x::DbConnection* connection) : connection_(connection) {
  if (!Connected()) return;
  std::list<ConfigRecord> stored;
  try {
    DbCommand command(*connection_, sql::kSelectAllConfig);
    DbReader reader = command.ExecuteReader();
    while (reader.Read()) {
      stored.emplace_back();
      ReadRecord(reader, kConfigTable, stored.back());
    }
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetAllConfigRecords : Exception Occured: %s", e.what());
    return;
  }
  ProtectPlainPasswords(stored);
  for (ConfigRecord& record : stored) RevealPassword(&record);
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.swap(stored);
}

void CConfig::ProtectPlainPasswords(const std::list<ConfigRecord>& stored) {
  for (const ConfigRecord& row : stored) {
    if (row.strProxyPassword.empty() || IsProtectedText(row.strProxyPassword)) continue;
    ConfigRecord protectedRow;
    if (!ToStoredRow(row, kConfigProxyPassword, &protectedRow)) continue;
    try {
      DbCommand command(*connection_, UpdateSql(kConfigTable, kConfigProxyPassword));
      const int bound = BindRecord(command, kConfigTable, protectedRow, kConfigProxyPassword, false);
      command.Bind(bound + 1, row.strVUNumber);
      command.ExecuteNonQuery();
    } catch (const database_error& e) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "SetConfigRecord : Exception Occured: %s", e.what());
    }
  }
}

BOOL CConfig::GetAllConfigRecords(std::list<ConfigRecord>& records) {
  if (!Connected()) return FALSE;
  try {
    std::list<ConfigRecord> rows;
    DbCommand command(*connection_, sql::kSelectAllConfig);
    DbReader reader = command.ExecuteReader();
    while (reader.Read()) {
      rows.emplace_back();
      ReadRecord(reader, kConfigTable, rows.back());
      RevealPassword(&rows.back());
    }
    records.splice(records.end(), rows);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetAllConfigRecords : Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CConfig::AddConfigRecord(const ConfigRecord& record) {
  if (!Connected()) return FALSE;
  ConfigRecord stored;
  if (!ToStoredRow(record, kAllColumns, &stored)) return FALSE;
  try {
    DbCommand command(*connection_, InsertSql(kConfigTable));
    BindRecord(command, kConfigTable, stored, kAllColumns, true);
    command.ExecuteNonQuery();
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "AddConfigRecord : Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.push_back(record);
  return TRUE;
}

const ConfigRecord* CConfig::FindCached(const std::wstring& account) const {
  for (const ConfigRecord& cached : cache_) {
    if (dbhelper::EqualsFolded(cached.strVUNumber, account)) return &cached;
  }
  return nullptr;
}

BOOL CConfig::GetConfigRecord(const std::wstring& account, ConfigRecord& record) {
  if (!Connected()) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  if (const ConfigRecord* cached = FindCached(account)) {
    record = *cached;
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectConfig);
    command.Bind(1, account);
    DbReader reader = command.ExecuteReader();
    if (!reader.Read()) return FALSE;
    ReadRecord(reader, kConfigTable, record);
    RevealPassword(&record);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetConfigRecord : Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CConfig::GetLocalPath(const std::wstring& account, std::wstring& path) {
  if (!Connected()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(cache_lock_);
    if (const ConfigRecord* cached = FindCached(account)) {
      path = cached->strLocalPath;
      return TRUE;
    }
  }
  ConfigRecord record;
  if (!GetConfigRecord(account, record)) return FALSE;
  path.swap(record.strLocalPath);
  return TRUE;
}

BOOL CConfig::SetConfigRecord(const ConfigRecord& record, uint32_t mask) {
  if (!Connected()) return FALSE;
  ConfigRecord stored;
  if (!ToStoredRow(record, mask, &stored)) return FALSE;
  try {
    DbCommand command(*connection_, UpdateSql(kConfigTable, mask));
    const int bound = BindRecord(command, kConfigTable, stored, mask, false);
    command.Bind(bound + 1, record.strVUNumber);
    command.ExecuteNonQuery();
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "SetConfigRecord : Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  for (ConfigRecord& cached : cache_) {
    if (dbhelper::EqualsFolded(cached.strVUNumber, record.strVUNumber)) {
      CopyColumns(kConfigTable, record, cached, mask);
    }
  }
  return TRUE;
}

BOOL CConfig::DelConfigRecord(const std::wstring& account) {
  if (!Connected()) return FALSE;
  try {
    DbCommand command(*connection_, sql::kDeleteConfig);
    command.Bind(1, account);
    command.ExecuteNonQuery();
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "DelConfigRecord : Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.remove_if([&](const ConfigRecord& r) { return dbhelper::EqualsFolded(r.strVUNumber, account); });
  return TRUE;
}

BOOL CConfig::DelAllConfigRecord() {
  if (!Connected()) return FALSE;
  try {
    connection_->Execute(sql::kDeleteAllConfig);
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "DelAllConfigRecord : Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.clear();
  return TRUE;
}
