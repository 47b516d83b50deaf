// Insert, lookup and load rates of the FileInfo store against raw SQLite.
//
//   RecordStore_bench.exe [rows]      (default 100000)
//
// Inserts the rows through CFileInfo inside one transaction, and the same rows through the
// SQLite C API with one prepared statement, each into a fresh file, in nine alternating rounds;
// prints min/median/max rows/s of each and of their ratio per round, ending with
// "ratio record-insert/raw: <median>" (bar 0.7). The same ratio is printed of the CPU time each
// side's thread used, which other processes' load moves far less. Then looks every row up by
// path through the cache, and times loading the store (best of three).
//
// The reference's file is the store's in all that SQLite sees: the same table, the same
// journal mode and synchronisation, the same NOCASE order. In write-ahead mode a bulk insert
// writes its pages twice (the log, then the file), so a reference left in SQLite's default
// rollback mode measured a cheaper job than the store's.

#include <windows.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VOReduRozo/DBHelper/CConfig.h"
#include "VOReduRozo/DBHelper/CFileInfo.h"
#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "VOReduRozo/DBHelper/Utf8Text.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"
#include "Util/testing/BenchClock.h"
#include "Util/testing/BenchSpread.h"

namespace {

const wchar_t kSyncFolder[] = L"C:\\BenchSync";

std::vector<FileRecord> MakeRows(int count) {
  std::vector<FileRecord> rows(static_cast<size_t>(count));
  wchar_t text[128];
  for (int i = 0; i < count; ++i) {
    FileRecord& r = rows[static_cast<size_t>(i)];
    const uint32_t id = static_cast<uint32_t>(i) + 1;
    const uint32_t parent = static_cast<uint32_t>(i / 100) + 1000000;
    std::memcpy(r.ucID, &id, 4);
    std::memcpy(r.ucParentID, &parent, 4);
    _snwprintf(text, 127, L"file%06d.txt", i);
    text[127] = L'\0';
    r.strServerName = text;
    _snwprintf(text, 127, L"\\dir%04d", i / 100);
    text[127] = L'\0';
    r.strParentPath = text;
    r.ullVersion = static_cast<uint64_t>(i) + 1;
    r.strLocalPath = std::wstring(kSyncFolder) + r.strParentPath + L"\\" + r.strServerName;
    r.ullLocalSize = static_cast<uint64_t>(i) * 1024;
    r.ullLocalMTime = 132000000000000000ull + static_cast<uint64_t>(i);
    r.ullLocalCTime = 131000000000000000ull + static_cast<uint64_t>(i);
    for (int b = 0; b < 20; ++b) r.ucSHA[b] = static_cast<uint8_t>(i + b);
    for (int b = 0; b < 16; ++b) r.AucMD5[b] = static_cast<uint8_t>(i * 3 + b);
  }
  return rows;
}

bool Check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return true;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

// One side's insert of every row: elapsed seconds and the CPU seconds of its thread.
struct Timing {
  double elapsed = 0;
  double cpu = 0;
};

class Stopwatch {
 public:
  Stopwatch() : start_(BenchSeconds()), cpu_start_(BenchThreadCpuSeconds()) {}
  Timing Read() const { return {BenchSeconds() - start_, BenchThreadCpuSeconds() - cpu_start_}; }

 private:
  double start_;
  double cpu_start_;
};

// The same rows through the C API: one prepared insert, values bound in place, LocalPath
// relative to the sync folder as the store keeps it.
Timing RawInsert(const std::wstring& path, const std::vector<FileRecord>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) return {};
  sqlite3_stmt* insert = nullptr;
  const std::wstring create = CreateSql(kFileInfoTable);
  const std::wstring insertSql = InsertSql(kFileInfoTable);
  if (!sqlite3x::UseFoldedNocase(db)) {
    sqlite3_close(db);
    return {};
  }
  // As the store opens the account's file.
  if (!Check(sqlite3_exec(db, dbhelper::ToUtf8(sql::kExclusiveLocking).c_str(), nullptr, nullptr, nullptr), db,
             "pragma")) {
    sqlite3_close(db);
    return {};
  }
  for (const wchar_t* pragma : sql::kOpenPragmas) {
    if (!Check(sqlite3_exec(db, dbhelper::ToUtf8(pragma).c_str(), nullptr, nullptr, nullptr), db, "pragma")) {
      sqlite3_close(db);
      return {};
    }
  }
  if (!Check(sqlite3_exec(db, dbhelper::ToUtf8(create).c_str(), nullptr, nullptr, nullptr), db, "create") ||
      !Check(sqlite3_prepare16_v2(db, insertSql.c_str(), -1, &insert, nullptr), db, "prepare")) {
    sqlite3_close(db);
    return {};
  }
  const size_t rootLength = std::wcslen(kSyncFolder);
  const Stopwatch stopwatch;
  sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  // Texts as the file keeps them (UTF-16), bound where they lie.
  auto bindText = [insert](int index, const wchar_t* text, size_t units) {
    sqlite3_bind_text16(insert, index, text, static_cast<int>(units * sizeof(wchar_t)), SQLITE_STATIC);
  };
  for (const FileRecord& r : rows) {
    sqlite3_reset(insert);
    sqlite3_bind_blob(insert, 1, r.ucID, 4, SQLITE_STATIC);
    bindText(2, r.strServerName.data(), r.strServerName.size());
    sqlite3_bind_blob(insert, 3, r.ucParentID, 4, SQLITE_STATIC);
    bindText(4, r.strParentPath.data(), r.strParentPath.size());
    sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(r.ullVersion));
    bindText(6, r.strLocalPath.data() + rootLength, r.strLocalPath.size() - rootLength);
    sqlite3_bind_int64(insert, 7, r.bDir);
    sqlite3_bind_int64(insert, 8, static_cast<sqlite3_int64>(r.ullLocalSize));
    sqlite3_bind_int64(insert, 9, static_cast<sqlite3_int64>(r.ullLocalMTime));
    sqlite3_bind_int64(insert, 10, static_cast<sqlite3_int64>(r.ullLocalCTime));
    sqlite3_bind_blob(insert, 11, r.ucSHA, 20, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 12, r.AucMD5, 16, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
      break;
    }
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  const Timing timing = stopwatch.Read();
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return timing;
}

// Reads every row of the file through the C API, touching each column once.
double RawRead(const std::wstring& path, size_t* rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) return 0;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "select * from FileInfo;", -1, &select, nullptr);
  const double start = BenchSeconds();
  size_t count = 0, bytes = 0;
  while (select && sqlite3_step(select) == SQLITE_ROW) {
    for (int i = 0; i < 12; ++i) {
      sqlite3_column_blob(select, i);
      bytes += static_cast<size_t>(sqlite3_column_bytes(select, i));
    }
    ++count;
  }
  const double elapsed = BenchSeconds() - start;
  sqlite3_finalize(select);
  sqlite3_close(db);
  *rows = count + (bytes == 0 ? 0 : 0);
  return elapsed;
}

// Microseconds to touch one 4 KiB page of fresh memory: the cache's own memory (about 30 MB for
// 100,000 rows) is all fresh, and in some virtual machines a first touch costs forty times what
// it costs on bare hardware.
constexpr int kInsertRounds = 9;

double FreshPageMicroseconds() {
  const size_t bytes = 16 << 20;
  char* memory = static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!memory) return 0;
  const double start = BenchSeconds();
  for (size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
  const double elapsed = BenchSeconds() - start;
  VirtualFree(memory, 0, MEM_RELEASE);
  return elapsed * 1e6 / static_cast<double>(bytes / 4096);
}

// One timed bulk insert through CFileInfo into a fresh store of account "1".
Timing StoreInsert(std::vector<FileRecord>& rows) {
  const std::wstring path = MainDatabasePath(L"1");
  CloseRecordDatabases();
  DeleteFileW(path.c_str());
  DeleteFileW((path + L"-wal").c_str());
  DeleteFileW((path + L"-shm").c_str());
  CMainDatabase* main = OpenMainDatabase(path);
  IFileInfo* files = main->GetFileInfo();
  const Stopwatch stopwatch;
  sqlite3x::DbTransaction transaction(main->connection());
  for (FileRecord& r : rows) {
    if (!files->AddFileRecordAsGiven(r)) {
      std::fprintf(stderr, "CFileInfo insert failed\n");
      return {};
    }
  }
  transaction.Commit();
  return stopwatch.Read();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count <= 0) return 2;

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"LumoRecordStoreBench";
  const std::wstring rawPath = folder + L"\\raw.db";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"\\LumoConfig.db").c_str());
  SetAppDataFolder(folder);

  ConfigRecord account;
  account.strVUNumber = L"1";
  account.strLocalPath = kSyncFolder;
  GetConfigDatabase()->GetConfig()->AddConfigRecord(account);
  CurrentLogin::GetInstance()->SetAccount(L"1");

  std::vector<FileRecord> rows = MakeRows(count);

  // Rounds, each into fresh files, and the median of their ratios: on a shared machine one
  // round's pair varies by a third from the next's. Who goes first alternates, so neither
  // always meets the other's writes still going to the disk.
  std::vector<double> rawRates, storeRates, ratios, cpuRatios;
  for (int round = 0; round < kInsertRounds; ++round) {
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((rawPath + suffix).c_str());
    const bool rawFirst = round % 2 == 0;
    const Timing storeBefore = rawFirst ? Timing() : StoreInsert(rows);
    const Timing raw = RawInsert(rawPath, rows);
    const Timing store = rawFirst ? StoreInsert(rows) : storeBefore;
    if (raw.elapsed <= 0 || store.elapsed <= 0) return 1;
    std::printf("round %d: raw %.3f s (CPU %.2f s), CFileInfo %.3f s (CPU %.2f s)\n", round + 1, raw.elapsed,
                raw.cpu, store.elapsed, store.cpu);
    rawRates.push_back(count / raw.elapsed);
    storeRates.push_back(count / store.elapsed);
    ratios.push_back(raw.elapsed / store.elapsed);
    if (store.cpu > 0) cpuRatios.push_back(raw.cpu / store.cpu);
  }

  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  double start = BenchSeconds();
  FileRecord found;
  int hits = 0;
  for (const FileRecord& r : rows) hits += files->GetFileRecordByPath(r.strLocalPath, found) ? 1 : 0;
  const double lookups = BenchSeconds() - start;

  double load = 0;
  for (int round = 0; round < 3; ++round) {
    OpenMainDatabase(MainDatabasePath(L"1"));  // closes the store and opens the file again
    start = BenchSeconds();
    GetMainDatabase()->GetFileInfo();  // reads every row into the cache
    const double loadRound = BenchSeconds() - start;
    load = round == 0 ? loadRound : std::min(load, loadRound);
  }

  const BenchSpread rawSpread = SpreadOf(rawRates), storeSpread = SpreadOf(storeRates), ratio = SpreadOf(ratios);
  const BenchSpread cpuRatio = SpreadOf(cpuRatios);
  std::printf("rows: %d (inserts: min/median/max of %d rounds)\n", count, kInsertRounds);
  std::printf("raw SQLite insert:  %.0f/%.0f/%.0f rows/s\n", rawSpread.min, rawSpread.median, rawSpread.max);
  std::printf("CFileInfo insert:   %.0f/%.0f/%.0f rows/s\n", storeSpread.min, storeSpread.median, storeSpread.max);
  std::printf("CFileInfo/raw per round: %.2f/%.2f/%.2f (bar 0.70)\n", ratio.min, ratio.median, ratio.max);
  std::printf("CFileInfo/raw by CPU time per round: %.2f/%.2f/%.2f\n", cpuRatio.min, cpuRatio.median, cpuRatio.max);
  std::printf("cache path lookups: %.0f lookups/s (%d of %d found)\n", count / lookups, hits, count);
  size_t rawRows = 0;
  const double rawRead = RawRead(rawPath, &rawRows);
  std::printf("load of the store:  %.3f s (raw SQLite read of the same rows: %.3f s)\n", load, rawRead);
  std::printf("first touch of fresh memory: %.2f us per 4 KiB page\n", FreshPageMicroseconds());
  CloseRecordDatabases();
  PrintRatio("record-insert/raw", ratio.median);
  return 0;
}
