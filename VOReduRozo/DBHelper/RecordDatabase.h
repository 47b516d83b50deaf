#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "VOReduRozo/DBHelper/sqlite3x.h"

class CConfig;
class CFileInfo;
class CUploadFileInfo;
class CDownloadFileInfo;
class IConfig;
class IFileInfo;
class IUploadFileInfo;
class IDownloadFileInfo;

// The two database files and the record classes over them: "LumoConfig.db" (Config) in the
// program's app folder, and "<account>\Lumo.db" (FileInfo, UploadFileInfo, DownloadFileInfo)
// beneath it. A holder opens its file (creating missing folders), sets the busy time-out and
// creates its tables; each record class is created on first request. The account's file is
// locked by its holder's one connection for as long as it is open (another connection, in this
// process or another, waits for it); the configuration file is open to others.
//
// Threads: the engine sets the paths before other threads use the store; creation and the
// accessors are guarded all the same.

constexpr int kRecordStoreBusyTimeoutMs = 600000;

// The app folder: the shared data folder followed by "Lumo", unless set. Tests set a folder of
// their own; the engine may set it at start.
std::wstring GetAppDataFolder();
void SetAppDataFolder(const std::wstring& folder);
// <app folder>\LumoConfig.db and <app folder>\<account>\Lumo.db; empty without an app folder
// (a holder then fails to open).
std::wstring ConfigDatabasePath();
std::wstring MainDatabasePath(const std::wstring& account);

class CMainDatabase {
 public:
  explicit CMainDatabase(const std::wstring& path);
  ~CMainDatabase();
  CMainDatabase(const CMainDatabase&) = delete;
  CMainDatabase& operator=(const CMainDatabase&) = delete;

  // Never null: when the file could not be opened, the record classes fail every call.
  IFileInfo* GetFileInfo();
  IUploadFileInfo* GetUploadFileInfo();
  IDownloadFileInfo* GetDownloadFileInfo();
  CFileInfo* GetFileInfoImpl();

  sqlite3x::DbConnection& connection() { return connection_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  sqlite3x::DbConnection connection_;
  std::mutex lock_;
  std::unique_ptr<CFileInfo> file_info_;
  std::unique_ptr<CUploadFileInfo> upload_info_;
  std::unique_ptr<CDownloadFileInfo> download_info_;
};

class CConfigDatabase {
 public:
  explicit CConfigDatabase(const std::wstring& path);
  ~CConfigDatabase();
  CConfigDatabase(const CConfigDatabase&) = delete;
  CConfigDatabase& operator=(const CConfigDatabase&) = delete;

  IConfig* GetConfig();
  CConfig* GetConfigImpl();

  sqlite3x::DbConnection& connection() { return connection_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  sqlite3x::DbConnection connection_;
  std::mutex lock_;
  std::unique_ptr<CConfig> config_;
};

// Makes `path` the main database: a holder already open is closed first (its record classes
// deleted, then its connection), then the new one is opened.
CMainDatabase* OpenMainDatabase(const std::wstring& path);
// The main holder, opened with the current main path (the account-less default
// "<app folder>\Lumo.db" until OpenMainDatabase ran) when none is open.
CMainDatabase* GetMainDatabase();
// The configuration holder, opened at ConfigDatabasePath() on first use.
CConfigDatabase* GetConfigDatabase();
// Closes both holders; the next Get... opens them again (tests, shut-down).
void CloseRecordDatabases();
