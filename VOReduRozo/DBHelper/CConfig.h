#pragma once

#include <list>
#include <mutex>

#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

// The Config table with an in-memory copy of every row (the cache), which answers reads first.
// The proxy password is protected in the table (ProtectedText.h) and plain only in memory.
//
// Threads: any. The cache has its own lock; statements run outside it, so two writers may
// run at once, each then updating the cache under the lock.
class CConfig : public IConfig {
 public:
  // `connection` is borrowed from the database holder and outlives this object; null means the
  // database could not be opened, and every operation then fails.
  explicit CConfig(sqlite3x::DbConnection* connection);
  ~CConfig() override = default;

  BOOL AddConfigRecord(const ConfigRecord& record) override;
  BOOL GetConfigRecord(const std::wstring& account, ConfigRecord& record) override;
  BOOL SetConfigRecord(const ConfigRecord& record, uint32_t mask) override;
  BOOL DelConfigRecord(const std::wstring& account) override;
  BOOL DelAllConfigRecord() override;

  // Only the sync folder of `account`'s row: the engine asks for it with every file record it
  // stores, where a copy of the whole row would cost more than the store itself.
  BOOL GetLocalPath(const std::wstring& account, std::wstring& path);

  // Every row, read from the table (passwords in plain text).
  BOOL GetAllConfigRecords(std::list<ConfigRecord>& records);

 private:
  bool Connected() const { return connection_ && connection_->IsOpen(); }
  // The cached row of `account` (compared without ASCII case), or null; cache lock held.
  const ConfigRecord* FindCached(const std::wstring& account) const;
  // Rewrites rows whose password is still stored in the clear.
  void ProtectPlainPasswords(const std::list<ConfigRecord>& stored);

  sqlite3x::DbConnection* connection_;
  std::mutex cache_lock_;
  std::list<ConfigRecord> cache_;
};
