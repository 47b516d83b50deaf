#include "VOReduRozo/DBHelper/CFileInfo.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Util/FileHash.h"
#include "VOReduRozo/DBHelper/ColumnTable.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/RecordBinder.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/TextFold.h"

using sqlite3x::database_error;
using sqlite3x::DbCommand;
using sqlite3x::DbReader;

namespace {

uint32_t IdKey(const uint8_t id[kRecordIdSize]) {
  uint32_t key;
  std::memcpy(&key, id, sizeof(key));
  return key;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void StripOneTrailingBackslash(std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
}

std::wstring StripTrailingSeparators(std::wstring path) {
  while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

// The part of `path` after the sync folder `root`; false when the path does not lie in it.
// The folder itself gives the empty text.
bool RelativePart(const std::wstring& root, const std::wstring& path, std::wstring_view* relative) {
  if (root.empty()) {
    *relative = path;
    return true;
  }
  if (path.size() < root.size()) return false;
  if (CompareStringOrdinal(path.data(), static_cast<int>(root.size()), root.data(),
                           static_cast<int>(root.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  if (path.size() > root.size() && !IsSeparator(path[root.size()])) return false;
  *relative = std::wstring_view(path).substr(root.size());
  return true;
}

bool RelativeTo(const std::wstring& root, const std::wstring& path, std::wstring* relative) {
  std::wstring_view part;
  if (!RelativePart(root, path, &part)) return false;
  relative->assign(part.data(), part.size());
  return true;
}

uint64_t FileTimeValue(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Reads the times, size and digests of the record's file into it (those that `mask` stores).
void ReadDiskValues(FileRecord& record, uint32_t mask) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(record.strLocalPath.c_str(), GetFileExInfoStandard, &data)) return;
  if (mask & kFileLocalCTime) record.ullLocalCTime = FileTimeValue(data.ftCreationTime);
  if (mask & kFileLocalMTime) record.ullLocalMTime = FileTimeValue(data.ftLastWriteTime);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
  if (!(mask & (kFileLocalSize | kFileSHA | kFileMD5))) return;
  uint64_t size = 0;
  uint8_t md5[kRecordMd5Size];
  uint8_t sha[kRecordShaSize];
  if (!FileHash(record.strLocalPath, &size, md5, sha)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"CFileInfo: cannot hash %s; its stored size and digests are the caller's",
                    record.strLocalPath.c_str());
    return;
  }
  record.ullLocalSize = size;
  std::memcpy(record.AucMD5, md5, sizeof(md5));
  std::memcpy(record.ucSHA, sha, sizeof(sha));
}

std::wstring Hex(const uint8_t* bytes, size_t count) { return BytesToHexW(bytes, count); }

// One line per field, for the log.
std::wstring DumpFileRecord(const FileRecord& r) {
  wchar_t numbers[256];
  _snwprintf(numbers, 255,
             L"ullVersion:%I64u\nbDir:%d\nullLocalSize:%I64u\nullLocalMTime:%I64u\nullLocalCTime:%I64u\n",
             r.ullVersion, r.bDir, r.ullLocalSize, r.ullLocalMTime, r.ullLocalCTime);
  numbers[255] = L'\0';
  std::wstring text;
  text += L"ucID:" + Hex(r.ucID, kRecordIdSize) + L"\n";
  text += L"strServerName:" + r.strServerName + L"\n";
  text += L"ucParentID:" + Hex(r.ucParentID, kRecordIdSize) + L"\n";
  text += L"strParentPath:" + r.strParentPath + L"\n";
  text += L"strLocalPath:" + r.strLocalPath + L"\n";
  text += numbers;
  text += L"ucSHA:" + Hex(r.ucSHA, kRecordShaSize) + L"\n";
  text += L"AucMD5:" + Hex(r.AucMD5, kRecordMd5Size);
  return text;
}

void ReadRows(DbCommand& command, std::list<FileRecord>& rows) {
  DbReader reader = command.ExecuteReader();
  while (reader.Read()) {
    rows.emplace_back();
    ReadRecord(reader, kFileInfoTable, rows.back());
  }
}

void PrefixPaths(const std::wstring& root, std::list<FileRecord>& rows) {
  for (FileRecord& row : rows) row.strLocalPath.insert(0, root);
}

}  // namespace

CFileInfo::CFileInfo(sqlite3x::DbConnection* connection, SyncFolderSource syncFolder)
    : connection_(connection), sync_folder_(std::move(syncFolder)) {
  if (!sync_folder_) sync_folder_ = [] { return CurrentLogin::GetInstance()->GetLocalPath(); };
  if (!Connected()) return;
  std::lock_guard<std::mutex> lock(cache_lock_);
  try {
    by_id_.reserve(static_cast<size_t>(DbCommand(*connection_, L"select count(*) from FileInfo;").ExecuteInt64()));
    DbCommand command(*connection_, sql::kSelectAllFiles);
    DbReader reader = command.ExecuteReader();
    FileRecord row;  // reused, so that its strings are not reallocated row by row
    while (reader.Read()) {
      // A short blob leaves the rest of its field as it was: start each row from zeros.
      std::memset(row.ucID, 0, sizeof(row.ucID));
      std::memset(row.ucParentID, 0, sizeof(row.ucParentID));
      std::memset(row.ucSHA, 0, sizeof(row.ucSHA));
      std::memset(row.AucMD5, 0, sizeof(row.AucMD5));
      ReadRecord(reader, kFileInfoTable, row);
      CacheInsert(row);
    }
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetAllFileRecords Exception Occured: %s", e.what());
    by_path_.clear();
    by_parent_.clear();
    by_id_.clear();
  }
}

CFileInfo::~CFileInfo() = default;

std::wstring CFileInfo::SyncRoot() const { return StripTrailingSeparators(sync_folder_()); }

// ---- cache ----

bool CFileInfo::FoldedLess::operator()(std::wstring_view a, std::wstring_view b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t x = dbhelper::FoldChar(a[i]);
    const wchar_t y = dbhelper::FoldChar(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void CFileInfo::PackValues(const FileRecord& record, Entry* entry) {
  std::memcpy(entry->id, record.ucID, sizeof(entry->id));
  std::memcpy(entry->parent_id, record.ucParentID, sizeof(entry->parent_id));
  entry->dir = record.bDir;
  entry->version = record.ullVersion;
  entry->local_size = record.ullLocalSize;
  entry->local_mtime = record.ullLocalMTime;
  entry->local_ctime = record.ullLocalCTime;
  std::memcpy(entry->sha, record.ucSHA, sizeof(entry->sha));
  std::memcpy(entry->md5, record.AucMD5, sizeof(entry->md5));
}

void CFileInfo::PackTexts(const FileRecord& record, Entry* entry) {
  const size_t total = record.strServerName.size() + record.strParentPath.size() + record.strLocalPath.size();
  std::unique_ptr<wchar_t[]> texts(total ? new wchar_t[total] : nullptr);
  wchar_t* at = texts.get();
  for (const std::wstring* text : {&record.strServerName, &record.strParentPath, &record.strLocalPath}) {
    if (!text->empty()) std::memcpy(at, text->data(), text->size() * sizeof(wchar_t));
    at += text->size();
  }
  entry->texts = std::move(texts);
  entry->name_length = record.strServerName.size();
  entry->parent_path_length = record.strParentPath.size();
  entry->local_path_length = record.strLocalPath.size();
}

void CFileInfo::Unpack(const Entry& entry, const std::wstring& root, FileRecord* record) {
  std::memcpy(record->ucID, entry.id, sizeof(entry.id));
  std::memcpy(record->ucParentID, entry.parent_id, sizeof(entry.parent_id));
  record->bDir = entry.dir;
  record->ullVersion = entry.version;
  record->ullLocalSize = entry.local_size;
  record->ullLocalMTime = entry.local_mtime;
  record->ullLocalCTime = entry.local_ctime;
  std::memcpy(record->ucSHA, entry.sha, sizeof(entry.sha));
  std::memcpy(record->AucMD5, entry.md5, sizeof(entry.md5));
  const std::wstring_view name = entry.ServerName();
  const std::wstring_view parentPath = entry.ParentPath();
  const std::wstring_view localPath = entry.LocalPath();
  record->strServerName.assign(name.data(), name.size());
  record->strParentPath.assign(parentPath.data(), parentPath.size());
  record->strLocalPath.reserve(root.size() + localPath.size());
  record->strLocalPath.assign(root);
  record->strLocalPath.append(localPath.data(), localPath.size());
}

void CFileInfo::CacheInsert(const FileRecord& record) {
  const uint32_t id = IdKey(record.ucID);
  auto existing = by_id_.find(id);
  if (existing != by_id_.end()) CacheErase(&existing->second);
  Entry& entry = by_id_[id];
  entry.sequence = next_sequence_++;
  PackValues(record, &entry);
  PackTexts(record, &entry);
  by_path_.emplace(entry.LocalPath(), &entry);
  by_parent_[IdKey(entry.parent_id)].push_back(&entry);
}

void CFileInfo::UnindexPath(Entry* entry) {
  auto paths = by_path_.equal_range(entry->LocalPath());
  for (auto it = paths.first; it != paths.second; ++it) {
    if (it->second == entry) {
      by_path_.erase(it);
      return;
    }
  }
}

void CFileInfo::UnindexParent(Entry* entry) {
  auto parent = by_parent_.find(IdKey(entry->parent_id));
  if (parent == by_parent_.end()) return;
  std::vector<Entry*>& children = parent->second;
  children.erase(std::remove(children.begin(), children.end(), entry), children.end());
  if (children.empty()) by_parent_.erase(parent);
}

void CFileInfo::CacheErase(Entry* entry) {
  UnindexPath(entry);
  UnindexParent(entry);
  by_id_.erase(IdKey(entry->id));
}

void CFileInfo::Reindex(Entry* entry, const FileRecord& changed, uint32_t mask) {
  // Any text rewritten moves all three, and the path index views them.
  const bool textsChange = (mask & (kFileServerName | kFileParentPath | kFileLocalPath)) != 0;
  const bool parentChanges = (mask & kFileParentID) != 0;
  if (textsChange) UnindexPath(entry);
  if (parentChanges) UnindexParent(entry);
  FileRecord record;
  Unpack(*entry, std::wstring(), &record);
  // The key column is never rewritten in the cache: the update matched on it.
  CopyColumns(kFileInfoTable, changed, record, mask & ~kFileID);
  PackValues(record, entry);
  if (textsChange) {
    PackTexts(record, entry);
    by_path_.emplace(entry->LocalPath(), entry);
  }
  if (parentChanges) by_parent_[IdKey(entry->parent_id)].push_back(entry);
}

void CFileInfo::CollectSorted(std::vector<const Entry*>& hits, const std::wstring& root,
                              std::list<FileRecord>& records) {
  std::sort(hits.begin(), hits.end(), [](const Entry* a, const Entry* b) { return a->sequence < b->sequence; });
  for (const Entry* hit : hits) {
    records.emplace_back();
    Unpack(*hit, root, &records.back());
  }
}

// ---- writes ----

void CFileInfo::InsertRow(const FileRecord& stored) {
  static_assert(sizeof(insert_texts_) / sizeof(insert_texts_[0]) == kFileInfoColumns.size(),
                "one UTF-8 buffer per FileInfo column");
  if (!insert_) insert_.reset(new DbCommand(*connection_, InsertSql(kFileInfoTable)));
  insert_->Reset();
  // Bound in place: `stored` and the buffers stay put until the statement has run.
  BindRecord(*insert_, kFileInfoTable, stored, kAllColumns, true, insert_texts_);
  insert_->ExecuteNonQuery();
}

BOOL CFileInfo::Store(FileRecord& record, uint32_t mask, bool insert, bool readDisk) {
  const char* name = insert ? "AddFileRecord" : "SetFileRecord";
  if (!Connected()) return FALSE;
  StripOneTrailingBackslash(record.strLocalPath);
  StripOneTrailingBackslash(record.strParentPath);
  if (readDisk) ReadDiskValues(record, insert ? kAllColumns : mask);
  const std::wstring root = SyncRoot();
  // An insert copies the row into the kept insert_row_ (held under insert_lock_ until the
  // cache has it), whose strings keep their storage from the previous row.
  std::unique_lock<std::mutex> insertLock(insert_lock_, std::defer_lock);
  FileRecord update;
  if (insert) insertLock.lock();
  FileRecord& stored = insert ? insert_row_ : update;
  stored = record;
  const bool pathStored = insert || (mask & kFileLocalPath);
  if (pathStored && !RelativeTo(root, record.strLocalPath, &stored.strLocalPath)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[%S]: %s is outside the sync folder %s; not stored", name, record.strLocalPath.c_str(),
                    root.c_str());
    return FALSE;
  }
  // A record read from disk costs a whole-file hash, next to which its log line is nothing; the
  // values of a finished transfer are stored in bulk and are not logged row by row.
  if (readDisk) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, insert ? L"CFileInfo::AddFileRecord %s " : L"SetFileRecord %s ",
               DumpFileRecord(stored).c_str());
  }
  try {
    if (insert) {
      InsertRow(stored);
    } else {
      DbCommand command(*connection_, UpdateSql(kFileInfoTable, mask));
      const int bound = BindRecord(command, kFileInfoTable, stored, mask, false);
      command.Bind(bound + 1, stored.ucID, kRecordIdSize);
      command.ExecuteNonQuery();
    }
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "%s Exception Occured: %s", name, e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  if (insert) {
    CacheInsert(stored);
  } else {
    auto it = by_id_.find(IdKey(stored.ucID));
    if (it != by_id_.end()) Reindex(&it->second, stored, mask);
  }
  return TRUE;
}

BOOL CFileInfo::AddFileRecord(FileRecord& record) { return Store(record, kAllColumns, true, true); }
BOOL CFileInfo::AddFileRecordAsGiven(FileRecord& record) { return Store(record, kAllColumns, true, false); }
BOOL CFileInfo::SetFileRecord(FileRecord& record, uint32_t mask) { return Store(record, mask, false, true); }
BOOL CFileInfo::SetFileRecordAsGiven(FileRecord& record, uint32_t mask) {
  return Store(record, mask, false, false);
}

BOOL CFileInfo::DelFileRecord(const uint8_t id[kRecordIdSize]) {
  if (!Connected()) return FALSE;
  try {
    DbCommand command(*connection_, sql::kDeleteFileById);
    command.Bind(1, id, kRecordIdSize);
    command.ExecuteNonQuery();
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "DelFileRecord Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto it = by_id_.find(IdKey(id));
  if (it != by_id_.end()) CacheErase(&it->second);
  return TRUE;
}

BOOL CFileInfo::DelFileRecordSetByPID(const uint8_t parentId[kRecordIdSize]) {
  if (!Connected()) return FALSE;
  try {
    DbCommand command(*connection_, sql::kDeleteFilesByParent);
    command.Bind(1, parentId, kRecordIdSize);
    command.ExecuteNonQuery();
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "DelFileRecordSetByPID Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto parent = by_parent_.find(IdKey(parentId));
  if (parent != by_parent_.end()) {
    const std::vector<Entry*> children = parent->second;  // CacheErase edits the list
    for (Entry* child : children) CacheErase(child);
  }
  return TRUE;
}

BOOL CFileInfo::DelAllFileRecord() {
  if (!Connected()) return FALSE;
  try {
    connection_->Execute(sql::kDeleteAllFiles);
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "DelAllFileRecord Exception Occured: %s", e.what());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  by_path_.clear();
  by_parent_.clear();
  by_id_.clear();
  return TRUE;
}

// ---- reads ----

BOOL CFileInfo::GetFileRecord(const uint8_t id[kRecordIdSize], FileRecord& record) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto it = by_id_.find(IdKey(id));
  if (it != by_id_.end()) {
    Unpack(it->second, root, &record);
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectFileById);
    command.Bind(1, id, kRecordIdSize);
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    if (rows.empty()) return FALSE;
    record = rows.front();
    record.strLocalPath.insert(0, root);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecord Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetFileRecordByPath(const std::wstring& path, FileRecord& record) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::wstring_view relative;  // views `path`
  if (!RelativePart(root, path, &relative)) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  const Entry* first = nullptr;
  auto range = by_path_.equal_range(relative);
  for (auto it = range.first; it != range.second; ++it) {
    if (!first || it->second->sequence < first->sequence) first = it->second;
  }
  if (first) {
    Unpack(*first, root, &record);
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectFileByPath);
    command.Bind(1, std::wstring(relative));
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    if (rows.empty()) return FALSE;
    record = rows.front();
    record.strLocalPath.insert(0, root);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecordByPath Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetFileRecordsByDirPath(const std::wstring& folder, std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::wstring relative;
  if (!RelativeTo(root, folder, &relative)) return FALSE;
  StripOneTrailingBackslash(relative);
  std::lock_guard<std::mutex> lock(cache_lock_);
  std::vector<const Entry*> hits;
  auto self = by_path_.equal_range(std::wstring_view(relative));
  for (auto it = self.first; it != self.second; ++it) hits.push_back(it->second);
  // Rows beneath the folder: paths in [folder + '\', folder + ']') in the folded order.
  const std::wstring below = relative + L"\\";
  const std::wstring after = relative + L"]";
  auto end = by_path_.lower_bound(std::wstring_view(after));
  for (auto it = by_path_.lower_bound(std::wstring_view(below)); it != end; ++it) hits.push_back(it->second);
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectFilesUnderDir);
    command.Bind(1, relative);
    command.Bind(2, relative + L"\\");
    command.Bind(3, relative + L"]");
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    if (rows.empty()) return FALSE;
    PrefixPaths(root, rows);
    records.splice(records.end(), rows);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecordsByDirPath Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetFileRecordSetByPID(const uint8_t parentId[kRecordIdSize], std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::lock_guard<std::mutex> lock(cache_lock_);
  std::vector<const Entry*> hits;
  auto parent = by_parent_.find(IdKey(parentId));
  if (parent != by_parent_.end()) hits.assign(parent->second.begin(), parent->second.end());
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectFilesByParent);
    command.Bind(1, parentId, kRecordIdSize);
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    if (rows.empty()) return FALSE;
    PrefixPaths(root, rows);
    records.splice(records.end(), rows);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecordSetByPID Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetFileRecordVersionMaxVal(uint64_t& version) {
  if (!Connected()) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  if (!by_id_.empty()) {
    uint64_t highest = 0;
    for (const auto& item : by_id_) highest = std::max(highest, item.second.version);
    version = highest;
    return TRUE;
  }
  try {
    DbCommand command(*connection_, sql::kSelectMaxVersion);
    version = static_cast<uint64_t>(command.ExecuteInt64());
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecordVersionMaxVal Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetFileRecordSetOnVersion(uint64_t version, bool newer, std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::lock_guard<std::mutex> lock(cache_lock_);
  std::vector<const Entry*> hits;
  for (const auto& item : by_id_) {
    const uint64_t v = item.second.version;
    if (newer ? v > version : v < version) hits.push_back(&item.second);
  }
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  try {
    DbCommand command(*connection_, newer ? sql::kSelectFilesNewer : sql::kSelectFilesOlder);
    command.Bind(1, static_cast<int64_t>(version));
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    if (rows.empty()) return FALSE;
    PrefixPaths(root, rows);
    records.splice(records.end(), rows);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetFileRecordSetOnVersion Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::GetAllFileRecords(std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  try {
    DbCommand command(*connection_, sql::kSelectAllFiles);
    std::list<FileRecord> rows;
    ReadRows(command, rows);
    PrefixPaths(root, rows);
    records.splice(records.end(), rows);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetAllFileRecords Exception Occured: %s", e.what());
    return FALSE;
  }
}
