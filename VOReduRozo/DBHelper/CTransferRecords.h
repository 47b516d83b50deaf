#pragma once

#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/PathKeyedTable.h"

// The UploadFileInfo and DownloadFileInfo tables. `connection` is borrowed from the database
// holder and outlives the object; null means the database could not be opened, and every
// operation then fails. Threads: any.

class CUploadFileInfo : public IUploadFileInfo {
 public:
  explicit CUploadFileInfo(sqlite3x::DbConnection* connection);
  BOOL AddUploadFileRecord(const UploadFileRecord& record) override { return table_.Add(record); }
  BOOL GetUploadFileRecord(const std::wstring& path, UploadFileRecord& record) override {
    return table_.Get(path, record);
  }
  BOOL SetUploadFileRecord(const UploadFileRecord& record, uint32_t mask) override {
    return table_.Set(record, mask);
  }
  BOOL DelUploadFileRecord(const std::wstring& path) override { return table_.Del(path); }
  BOOL DelAllUploadFileRecord() override { return table_.DelAll(); }

 private:
  PathKeyedTable<UploadFileRecord> table_;
};

class CDownloadFileInfo : public IDownloadFileInfo {
 public:
  explicit CDownloadFileInfo(sqlite3x::DbConnection* connection);
  BOOL AddDownloadFileRecord(const DownloadFileRecord& record) override { return table_.Add(record); }
  BOOL GetDownloadFileRecord(const std::wstring& path, DownloadFileRecord& record) override {
    return table_.Get(path, record);
  }
  BOOL SetDownloadFileRecord(const DownloadFileRecord& record, uint32_t mask) override {
    return table_.Set(record, mask);
  }
  BOOL DelDownloadFileRecord(const std::wstring& path) override { return table_.Del(path); }
  BOOL DelAllDownloadFileRecord() override { return table_.DelAll(); }

 private:
  PathKeyedTable<DownloadFileRecord> table_;
};
