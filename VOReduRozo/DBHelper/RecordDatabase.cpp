#include "VOReduRozo/DBHelper/RecordDatabase.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "VOReduRozo/DBHelper/CConfig.h"
#include "VOReduRozo/DBHelper/CFileInfo.h"
#include "VOReduRozo/DBHelper/CTransferRecords.h"
#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "VOReduRozo/DBHelper/TextFold.h"
#include "VOReduRozo/DBHelper/Utf8Text.h"
#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"

namespace {

std::mutex g_paths_lock;
std::wstring g_app_folder;       // empty: the default folder
std::wstring g_main_path;        // empty: MainDatabasePath of no account

std::mutex g_holders_lock;
std::unique_ptr<CMainDatabase> g_main;
std::unique_ptr<CConfigDatabase> g_config;

// The shared data folder followed by "Lumo"; empty when there is none.
std::wstring DefaultAppFolder() {
  std::wstring shared;
  if (!GetCommonAppDataDir(&shared)) return std::wstring();
  return shared + L"Lumo";
}

// The table's key column that NOCASE compares and that admits one row per key.
struct FoldedKey {
  const wchar_t* table;
  const wchar_t* column;
};

// PRAGMA user_version of a file whose NOCASE indexes are in the order Windows compares names in.
constexpr int64_t kIndexedWithSystemFold = 1;

// Earlier builds kept NOCASE indexes in SQLite's own order (ASCII letters folded to lower case):
// in a file from one, the index order is not the connection's, and a lookup through it may miss
// rows. Once per file: of keys the file system takes for one, the oldest row stays (a transfer's
// resume record: the other transfer starts over), then every index is built again.
void FoldIndexesOnce(sqlite3x::DbConnection& connection, std::initializer_list<FoldedKey> keys) {
  if (sqlite3x::DbCommand(connection, L"PRAGMA user_version;").ExecuteInt64() >= kIndexedWithSystemFold) return;
  sqlite3x::DbTransaction transaction(connection);
  for (const FoldedKey& key : keys) {
    std::vector<std::pair<std::wstring, int64_t>> rows;
    {
      // A plain scan: the index's order is the one not to be trusted.
      sqlite3x::DbCommand select(connection, std::wstring(L"select rowid,") + key.column + L" from " + key.table + L";");
      sqlite3x::DbReader reader = select.ExecuteReader();
      while (reader.Read()) rows.emplace_back(dbhelper::FromUtf8(reader.GetString(1)), reader.GetInt64(0));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      const int order = dbhelper::CompareFolded(a.first, b.first);
      return order != 0 ? order < 0 : a.second < b.second;
    });
    for (size_t i = 1; i < rows.size(); ++i) {
      if (!dbhelper::EqualsFolded(rows[i - 1].first, rows[i].first)) continue;
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s: %s names the place of %s too; dropped", key.table,
                 rows[i].first.c_str(), rows[i - 1].first.c_str());
      sqlite3x::DbCommand drop(connection, std::wstring(L"delete from ") + key.table + L" where rowid=?;");
      drop.Bind(1, rows[i].second);
      drop.ExecuteNonQuery();
      rows[i].first = rows[i - 1].first;  // a third alike compares with the one kept
    }
  }
  connection.Execute(L"REINDEX;");
  connection.Execute(L"PRAGMA user_version=" + std::to_wstring(kIndexedWithSystemFold) + L";");
  transaction.Commit();
}

// Opens the file and creates the tables; a failure is logged and leaves the connection as far
// as it got (closed when the file could not be opened).
enum class Sharing { kShared, kThisConnectionOnly };

template <class... Create>
void OpenDatabase(sqlite3x::DbConnection& connection, const std::wstring& path, Sharing sharing,
                  std::initializer_list<FoldedKey> keys, Create... create) {
  try {
    // An empty name would make SQLite open a private temporary database.
    if (path.empty()) throw sqlite3x::database_error(sqlite3x::kErrUnableToOpen);
    CreateDirectoryTree(FilePath(path).DirName());
    connection.Open(path);
    connection.SetBusyTimeout(kRecordStoreBusyTimeoutMs);
    // A sync task writes several small transactions a file; with a rollback journal each one
    // waited for the disk three times. In write-ahead mode a commit waits for none (a crash may
    // lose the last ones, which offline detection finds again; it never leaves a broken file).
    // Before the log is first read: only then does the log's index stay in this connection.
    if (sharing == Sharing::kThisConnectionOnly) connection.Execute(sql::kExclusiveLocking);
    for (const wchar_t* pragma : sql::kOpenPragmas) connection.Execute(pragma);
    for (const std::wstring& sql : {create...}) connection.Execute(sql);
    FoldIndexesOnce(connection, keys);
  } catch (const sqlite3x::database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Exception Occured: %s", e.what());
  }
}

}  // namespace

std::wstring GetAppDataFolder() {
  std::lock_guard<std::mutex> lock(g_paths_lock);
  return g_app_folder.empty() ? DefaultAppFolder() : g_app_folder;
}

void SetAppDataFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_paths_lock);
  g_app_folder = folder;
  while (!g_app_folder.empty() && (g_app_folder.back() == L'\\' || g_app_folder.back() == L'/'))
    g_app_folder.pop_back();
}

std::wstring ConfigDatabasePath() {
  const std::wstring folder = GetAppDataFolder();
  return folder.empty() ? folder : folder + L"\\LumoConfig.db";
}

std::wstring MainDatabasePath(const std::wstring& account) {
  const std::wstring folder = GetAppDataFolder();
  if (folder.empty()) return folder;
  return folder + (account.empty() ? L"" : L"\\" + account) + L"\\Lumo.db";
}

// ---- CMainDatabase ----

CMainDatabase::CMainDatabase(const std::wstring& path) : path_(path) {
  // The engine's holder is this file's only connection, and no other process opens an account's
  // records while the engine runs (tools read them once it ended): each transaction of a file
  // task took and let go of the shared index's locks, about 20 round trips to the Wine server a
  // downloaded file. Another process that opens the file waits until this one closes it.
  OpenDatabase(connection_, path, Sharing::kThisConnectionOnly, {{kUploadFileInfoTable.name, L"LocalPath"}, {kDownloadFileInfoTable.name, L"LocalPath"}},
               CreateSql(kFileInfoTable), CreateSql(kUploadFileInfoTable), CreateSql(kDownloadFileInfoTable));
}

CMainDatabase::~CMainDatabase() {
  file_info_.reset();
  upload_info_.reset();
  download_info_.reset();
  connection_.Close();
}

CFileInfo* CMainDatabase::GetFileInfoImpl() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!file_info_) file_info_.reset(new CFileInfo(connection_.IsOpen() ? &connection_ : nullptr));
  return file_info_.get();
}

IFileInfo* CMainDatabase::GetFileInfo() { return GetFileInfoImpl(); }

IUploadFileInfo* CMainDatabase::GetUploadFileInfo() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!upload_info_) upload_info_.reset(new CUploadFileInfo(connection_.IsOpen() ? &connection_ : nullptr));
  return upload_info_.get();
}

IDownloadFileInfo* CMainDatabase::GetDownloadFileInfo() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!download_info_) {
    download_info_.reset(new CDownloadFileInfo(connection_.IsOpen() ? &connection_ : nullptr));
  }
  return download_info_.get();
}

// ---- CConfigDatabase ----

CConfigDatabase::CConfigDatabase(const std::wstring& path) : path_(path) {
  // The common configuration in the shared data folder: kept open to others.
  OpenDatabase(connection_, path, Sharing::kShared, {{kConfigTable.name, L"VUNumber"}}, CreateSql(kConfigTable));
}

CConfigDatabase::~CConfigDatabase() {
  config_.reset();
  connection_.Close();
}

CConfig* CConfigDatabase::GetConfigImpl() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!config_) config_.reset(new CConfig(connection_.IsOpen() ? &connection_ : nullptr));
  return config_.get();
}

IConfig* CConfigDatabase::GetConfig() { return GetConfigImpl(); }

// ---- process-wide holders ----

CMainDatabase* OpenMainDatabase(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> lock(g_paths_lock);
    g_main_path = path;
  }
  std::lock_guard<std::mutex> lock(g_holders_lock);
  g_main.reset();
  g_main.reset(new CMainDatabase(path));
  return g_main.get();
}

// The holders are asked for with nearly every record read or written, so an open holder is
// returned before any path is built. Lock order: holders, then paths.
CMainDatabase* GetMainDatabase() {
  std::lock_guard<std::mutex> lock(g_holders_lock);
  if (!g_main) {
    std::wstring path;
    {
      std::lock_guard<std::mutex> paths(g_paths_lock);
      path = g_main_path;
    }
    if (path.empty()) path = MainDatabasePath(L"");
    g_main.reset(new CMainDatabase(path));
  }
  return g_main.get();
}

CConfigDatabase* GetConfigDatabase() {
  std::lock_guard<std::mutex> lock(g_holders_lock);
  if (!g_config) g_config.reset(new CConfigDatabase(ConfigDatabasePath()));
  return g_config.get();
}

void CloseRecordDatabases() {
  std::lock_guard<std::mutex> lock(g_holders_lock);
  g_main.reset();
  g_config.reset();
  std::lock_guard<std::mutex> paths(g_paths_lock);
  g_main_path.clear();
}
