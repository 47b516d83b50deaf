#include "VOReduRozo/DBHelper/CFileInfo.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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

void StripTrailingSeparators(std::wstring* path) {
  while (!path->empty() && IsSeparator(path->back())) path->pop_back();
}

// The part of `path` after the sync folder `root`; false when the path does not lie in it.
// The folder itself gives the empty text.
bool RelativePart(const std::wstring& root, const std::wstring& path, std::wstring_view* relative) {
  if (root.empty()) {
    *relative = path;
    return true;
  }
  if (path.size() < root.size()) return false;
  if (!dbhelper::EqualsFolded(std::wstring_view(path).substr(0, root.size()), root)) return false;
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

}  // namespace

CFileInfo::CFileInfo(sqlite3x::DbConnection* connection, SyncFolderSource syncFolder)
    : connection_(connection), sync_folder_(std::move(syncFolder)), cache_(new Cache) {
  if (!sync_folder_) sync_folder_ = [](std::wstring& folder) { CurrentLogin::GetInstance()->GetLocalPath(folder); };
  LoadCache();
}

CFileInfo::~CFileInfo() = default;

void CFileInfo::ReloadCache() { LoadCache(); }

void CFileInfo::LoadCache() {
  if (!Connected()) return;
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.reset(new Cache);
  try {
    const size_t rows =
        static_cast<size_t>(DbCommand(*connection_, L"select count(*) from FileInfo;").ExecuteInt64());
    cache_->by_id.reserve(rows);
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
      CacheInsert(row, row.strLocalPath);
    }
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "GetAllFileRecords Exception Occured: %s", e.what());
    cache_.reset(new Cache);
  }
}

std::wstring CFileInfo::SyncRoot() const {
  std::wstring root;
  ReadSyncRoot(&root);
  return root;
}

void CFileInfo::ReadSyncRoot(std::wstring* root) const {
  sync_folder_(*root);
  StripTrailingSeparators(root);
}

// ---- cache ----

bool CFileInfo::PathOrder::operator()(const Entry* a, const Entry* b) const {
  return dbhelper::CompareFolded(a->LocalPath(), b->LocalPath()) < 0;
}

bool CFileInfo::PathOrder::operator()(const Entry* a, std::wstring_view b) const {
  return dbhelper::CompareFolded(a->LocalPath(), b) < 0;
}

bool CFileInfo::PathOrder::operator()(std::wstring_view a, const Entry* b) const {
  return dbhelper::CompareFolded(a, b->LocalPath()) < 0;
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

void CFileInfo::Cache::PackTexts(const FileRecord& record, std::wstring_view localPath, Entry* entry) {
  FreeTexts(entry);
  const std::wstring_view name = record.strServerName;
  const std::wstring_view parentPath = record.strParentPath;
  const bool shared = localPath.size() == parentPath.size() + 1 + name.size() &&
                      localPath.compare(0, parentPath.size(), parentPath) == 0 &&
                      localPath[parentPath.size()] == L'\\' &&
                      localPath.compare(parentPath.size() + 1, name.size(), name) == 0;
  const size_t total = shared ? localPath.size() : name.size() + parentPath.size() + localPath.size();
  wchar_t* texts = total ? static_cast<wchar_t*>(pool.allocate(total * sizeof(wchar_t), alignof(wchar_t))) : nullptr;
  wchar_t* at = texts;
  auto append = [&at](std::wstring_view part) {
    if (!part.empty()) std::memcpy(at, part.data(), part.size() * sizeof(wchar_t));
    at += part.size();
  };
  if (!shared) {
    append(name);
    append(parentPath);
  }
  append(localPath);
  entry->texts = texts;
  entry->texts_shared = shared ? 1 : 0;
  entry->name_length = static_cast<uint32_t>(name.size());
  entry->parent_path_length = static_cast<uint32_t>(parentPath.size());
  entry->local_path_length = static_cast<uint32_t>(localPath.size());
}

void CFileInfo::Cache::FreeTexts(Entry* entry) {
  if (entry->texts) pool.deallocate(entry->texts, entry->TextsLength() * sizeof(wchar_t), alignof(wchar_t));
  entry->texts = nullptr;
  entry->texts_shared = 0;
  entry->name_length = entry->parent_path_length = entry->local_path_length = 0;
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

void CFileInfo::CacheInsert(const FileRecord& record, std::wstring_view localPath) {
  // One lookup: a row of the same id gives up its place, its texts and its indexes.
  auto placed = cache_->by_id.try_emplace(IdKey(record.ucID));
  Entry& entry = placed.first->second;
  if (!placed.second) {
    UnindexPath(&entry);
    UnindexParent(&entry);
    cache_->FreeTexts(&entry);
    entry = Entry();
  }
  entry.sequence = cache_->next_sequence++;
  PackValues(record, &entry);
  cache_->PackTexts(record, localPath, &entry);
  IndexPath(&entry);
  IndexParent(&entry);
}

namespace {

template <class List, class Item>
void AddToList(List& list, Item* item, uint32_t Item::*slot) {
  item->*slot = static_cast<uint32_t>(list.size());
  list.push_back(item);
}

// The last item takes the removed one's place: the lists are unordered (readers sort by age).
template <class List, class Item>
void RemoveFromList(List& list, Item* item, uint32_t Item::*slot) {
  const size_t at = item->*slot;
  if (at >= list.size() || list[at] != item) return;
  list[at] = list.back();
  list[at]->*slot = static_cast<uint32_t>(at);
  list.pop_back();
}

}  // namespace

void CFileInfo::IndexPath(Entry* entry) {
  PathIndex& paths = cache_->by_path;
  // The hint is the place after the row indexed last; one that does not fit costs two
  // comparisons before the usual search. After the last row in order the place is end(),
  // taken as such: stepping forward from the last node climbs the whole height of the tree,
  // which in a bulk insert in path order cost more than the search the hint saves.
  const PathIndex::iterator last = cache_->last_indexed;
  const auto hint = last == paths.end() || last == std::prev(paths.end()) ? paths.end() : std::next(last);
  cache_->last_indexed = paths.insert(hint, entry);
}

void CFileInfo::UnindexPath(Entry* entry) {
  auto paths = cache_->by_path.equal_range(entry->LocalPath());
  for (auto it = paths.first; it != paths.second; ++it) {
    if (*it == entry) {
      if (it == cache_->last_indexed) cache_->last_indexed = cache_->by_path.end();
      cache_->by_path.erase(it);
      return;
    }
  }
}

void CFileInfo::IndexParent(Entry* entry) {
  AddToList(cache_->by_parent[IdKey(entry->parent_id)], entry, &Entry::parent_slot);
}

void CFileInfo::UnindexParent(Entry* entry) {
  auto parent = cache_->by_parent.find(IdKey(entry->parent_id));
  if (parent == cache_->by_parent.end()) return;
  RemoveFromList(parent->second, entry, &Entry::parent_slot);
  if (parent->second.empty()) cache_->by_parent.erase(parent);
}

void CFileInfo::CacheErase(Entry* entry) {
  UnindexPath(entry);
  UnindexParent(entry);
  cache_->FreeTexts(entry);
  cache_->by_id.erase(IdKey(entry->id));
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
    cache_->PackTexts(record, record.strLocalPath, entry);
    IndexPath(entry);
  }
  if (parentChanges) IndexParent(entry);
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

void CFileInfo::InsertRow(const FileRecord& record, std::wstring_view localPath) {
  constexpr size_t kLocalPathColumn = 5;
  static_assert(kFileInfoColumns[kLocalPathColumn].mask == kFileLocalPath, "LocalPath is column 5");
  if (!insert_) insert_.reset(new DbCommand(*connection_, InsertSql(kFileInfoTable)));
  // Every parameter is bound afresh, so the old bindings need no clearing. Bound in place:
  // the record stays put until the statement has run. LocalPath is bound here, relative to
  // the sync folder, as the table keeps it (a view into the record's full path).
  BindRecord(*insert_, kFileInfoTable, record, kAllColumns, true, true, kFileLocalPath);
  insert_->BindTextInPlace(static_cast<int>(kLocalPathColumn) + 1, localPath.data(), localPath.size());
  insert_->ExecuteNonQuery();
}

BOOL CFileInfo::Store(FileRecord& record, uint32_t mask, bool insert, bool readDisk) {
  if (!Connected()) return FALSE;
  StripOneTrailingBackslash(record.strLocalPath);
  StripOneTrailingBackslash(record.strParentPath);
  if (readDisk) ReadDiskValues(record, insert ? kAllColumns : mask);
  if (insert) return Insert(record, readDisk);
  const std::wstring root = SyncRoot();
  std::wstring_view relative;  // views record.strLocalPath
  const bool pathStored = (mask & kFileLocalPath) != 0;
  if (pathStored && !RelativePart(root, record.strLocalPath, &relative)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[SetFileRecord]: %s is outside the sync folder %s; not stored",
               record.strLocalPath.c_str(), root.c_str());
    return FALSE;
  }
  // A record read from disk costs a whole-file hash, next to which its log line is nothing; the
  // values of a finished transfer are stored in bulk and are not logged row by row.
  if (readDisk) LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"SetFileRecord %s ", DumpFileRecord(record).c_str());
  try {
    // The row as the table and the cache hold it (LocalPath relative).
    FileRecord update = record;
    if (pathStored) update.strLocalPath.assign(relative.data(), relative.size());
    DbCommand command(*connection_, UpdateSql(kFileInfoTable, mask));
    const int bound = BindRecord(command, kFileInfoTable, update, mask, false);
    command.Bind(bound + 1, update.ucID, kRecordIdSize);
    command.ExecuteNonQuery();
    std::lock_guard<std::mutex> lock(cache_lock_);
    auto it = cache_->by_id.find(IdKey(update.ucID));
    if (it != cache_->by_id.end()) Reindex(&it->second, update, mask);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "SetFileRecord Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::Insert(FileRecord& record, bool readDisk) {
  std::wstring_view relative;  // views record.strLocalPath
  try {
    {
      std::lock_guard<std::mutex> lock(insert_lock_);
      ReadSyncRoot(&insert_root_);
      if (!RelativePart(insert_root_, record.strLocalPath, &relative)) {
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[AddFileRecord]: %s is outside the sync folder %s; not stored",
                   record.strLocalPath.c_str(), insert_root_.c_str());
        return FALSE;
      }
      // As for an update: logged only when the values were read from disk.
      if (readDisk) {
        static const std::wstring kInsertSql = InsertSql(kFileInfoTable);
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"CFileInfo::AddFileRecord %s ", DumpFileRecord(record).c_str());
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[AddFileRecord]: FilePath:%s -- SQL:%s",
                   record.strLocalPath.c_str(), kInsertSql.c_str());
      }
      InsertRow(record, relative);
    }
    std::lock_guard<std::mutex> lock(cache_lock_);
    CacheInsert(record, relative);
    return TRUE;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "AddFileRecord Exception Occured: %s", e.what());
    return FALSE;
  }
}

BOOL CFileInfo::AddFileRecord(FileRecord& record) { return Store(record, kAllColumns, true, true); }
BOOL CFileInfo::AddFileRecordAsGiven(FileRecord& record) { return Store(record, kAllColumns, true, false); }
BOOL CFileInfo::SetFileRecord(FileRecord& record, uint32_t mask) { return Store(record, mask, false, true); }
BOOL CFileInfo::SetFileRecordAsGiven(FileRecord& record, uint32_t mask) {
  return Store(record, mask, false, false);
}

BOOL CFileInfo::DelFileRecord(const uint8_t id[kRecordIdSize]) {
  if (!Connected()) return FALSE;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[DelFileRecord]-> SQL:%s", sql::kDeleteFileById);
  if (!RunStatement(sql::kDeleteFileById, [&](DbCommand& c) { c.Bind(1, id, kRecordIdSize); }, "DelFileRecord")) {
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto it = cache_->by_id.find(IdKey(id));
  if (it != cache_->by_id.end()) CacheErase(&it->second);
  return TRUE;
}

BOOL CFileInfo::DelFileRecordSetByPID(const uint8_t parentId[kRecordIdSize]) {
  if (!Connected()) return FALSE;
  if (!RunStatement(sql::kDeleteFilesByParent, [&](DbCommand& c) { c.Bind(1, parentId, kRecordIdSize); },
                    "DelFileRecordSetByPID")) {
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto parent = cache_->by_parent.find(IdKey(parentId));
  if (parent != cache_->by_parent.end()) {
    const std::vector<Entry*> children(parent->second.begin(), parent->second.end());  // CacheErase edits the list
    for (Entry* child : children) CacheErase(child);
  }
  return TRUE;
}

BOOL CFileInfo::DelAllFileRecord() {
  if (!Connected()) return FALSE;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"[DelAllFileRecord]-> SQL:%s", sql::kDeleteAllFiles);
  if (!RunStatement(sql::kDeleteAllFiles, Binder(), "DelAllFileRecord")) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  cache_.reset(new Cache);
  return TRUE;
}

// ---- reads ----

BOOL CFileInfo::GetFileRecord(const uint8_t id[kRecordIdSize], FileRecord& record) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::lock_guard<std::mutex> lock(cache_lock_);
  auto it = cache_->by_id.find(IdKey(id));
  if (it != cache_->by_id.end()) {
    Unpack(it->second, root, &record);
    return TRUE;
  }
  std::list<FileRecord> rows;
  if (SelectRows(sql::kSelectFileById, [&](DbCommand& c) { c.Bind(1, id, kRecordIdSize); }, root, rows,
                 "GetFileRecord") <= 0) {
    return FALSE;
  }
  record = std::move(rows.front());
  return TRUE;
}

BOOL CFileInfo::GetFileRecordByPath(const std::wstring& path, FileRecord& record) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::wstring_view relative;  // views `path`
  if (!RelativePart(root, path, &relative)) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  const Entry* first = nullptr;
  auto range = cache_->by_path.equal_range(relative);
  for (auto it = range.first; it != range.second; ++it) {
    if (!first || (*it)->sequence < first->sequence) first = *it;
  }
  if (first) {
    Unpack(*first, root, &record);
    return TRUE;
  }
  std::list<FileRecord> rows;
  if (SelectRows(sql::kSelectFileByPath, [&](DbCommand& c) { c.Bind(1, std::wstring(relative)); }, root, rows,
                 "GetFileRecordByPath") <= 0) {
    return FALSE;
  }
  record = std::move(rows.front());
  return TRUE;
}

BOOL CFileInfo::GetFileRecordsByDirPath(const std::wstring& folder, std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::wstring relative;
  if (!RelativeTo(root, folder, &relative)) return FALSE;
  StripOneTrailingBackslash(relative);
  std::lock_guard<std::mutex> lock(cache_lock_);
  std::vector<const Entry*> hits;
  auto self = cache_->by_path.equal_range(std::wstring_view(relative));
  for (auto it = self.first; it != self.second; ++it) hits.push_back(*it);
  // Rows beneath the folder: paths in [folder + '\\', folder + ']') in the folded order.
  const std::wstring below = relative + L"\\";
  const std::wstring after = relative + L"]";
  auto end = cache_->by_path.lower_bound(std::wstring_view(after));
  for (auto it = cache_->by_path.lower_bound(std::wstring_view(below)); it != end; ++it) hits.push_back(*it);
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  const Binder bind = [&](DbCommand& c) {
    c.Bind(1, relative);
    c.Bind(2, below);
    c.Bind(3, after);
  };
  return SelectRows(sql::kSelectFilesUnderDir, bind, root, records, "GetFileRecordsByDirPath") > 0;
}

BOOL CFileInfo::GetFileRecordSetByPID(const uint8_t parentId[kRecordIdSize], std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  std::lock_guard<std::mutex> lock(cache_lock_);
  std::vector<const Entry*> hits;
  auto parent = cache_->by_parent.find(IdKey(parentId));
  if (parent != cache_->by_parent.end()) hits.assign(parent->second.begin(), parent->second.end());
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  return SelectRows(sql::kSelectFilesByParent, [&](DbCommand& c) { c.Bind(1, parentId, kRecordIdSize); }, root,
                    records, "GetFileRecordSetByPID") > 0;
}

BOOL CFileInfo::GetFileRecordVersionMaxVal(uint64_t& version) {
  if (!Connected()) return FALSE;
  std::lock_guard<std::mutex> lock(cache_lock_);
  if (!cache_->by_id.empty()) {
    uint64_t highest = 0;
    for (const auto& item : cache_->by_id) highest = std::max(highest, item.second.version);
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
  for (const auto& item : cache_->by_id) {
    const uint64_t v = item.second.version;
    if (newer ? v > version : v < version) hits.push_back(&item.second);
  }
  if (!hits.empty()) {
    CollectSorted(hits, root, records);
    return TRUE;
  }
  return SelectRows(newer ? sql::kSelectFilesNewer : sql::kSelectFilesOlder,
                    [&](DbCommand& c) { c.Bind(1, static_cast<int64_t>(version)); }, root, records,
                    "GetFileRecordSetOnVersion") > 0;
}

BOOL CFileInfo::GetAllFileRecords(std::list<FileRecord>& records) {
  if (!Connected()) return FALSE;
  const std::wstring root = SyncRoot();
  return SelectRows(sql::kSelectAllFiles, Binder(), root, records, "GetAllFileRecords") >= 0;
}

bool CFileInfo::RunStatement(const wchar_t* sql, const Binder& bind, const char* caller) {
  try {
    DbCommand command(*connection_, sql);
    if (bind) bind(command);
    command.ExecuteNonQuery();
    return true;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "%s Exception Occured: %s", caller, e.what());
    return false;
  }
}

int CFileInfo::SelectRows(const wchar_t* sql, const Binder& bind, const std::wstring& root,
                          std::list<FileRecord>& records, const char* caller) {
  try {
    DbCommand command(*connection_, sql);
    if (bind) bind(command);
    DbReader reader = command.ExecuteReader();
    std::list<FileRecord> rows;  // appended only once every row has been read
    while (reader.Read()) {
      rows.emplace_back();
      ReadRecord(reader, kFileInfoTable, rows.back());
      rows.back().strLocalPath.insert(0, root);
    }
    const int count = static_cast<int>(rows.size());
    records.splice(records.end(), rows);
    return count;
  } catch (const database_error& e) {
    LogPrintfA(core_log::kLogModuleLumo, __FILE__, "%s Exception Occured: %s", caller, e.what());
    return -1;
  }
}
