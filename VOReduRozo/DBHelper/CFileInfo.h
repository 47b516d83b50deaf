#pragma once

#include <functional>
#include <list>
#include <map>
#include <set>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/SizeClassArena.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"

// The FileInfo table with an in-memory copy of every row (the cache), indexed by ID, by path
// and by parent ID, which answers reads first. Rows found only in the table are not cached.
//
// Paths: the table and the cache hold LocalPath relative to the sync folder; callers give and
// get full paths. A path outside the sync folder is refused (nothing could hand it back).
// After AddFileRecord/SetFileRecord the caller's record holds the normalised full path and the
// values read from disk.
//
// Threads: any. The cache has its own lock; statements run outside it, so two writers may
// run at once, each then updating the cache under the lock.
class CFileInfo : public IFileInfo {
 public:
  // Writes the account's sync folder into `folder` (its storage reused); read on every call, so
  // a changed folder is seen at once.
  using SyncFolderSource = std::function<void(std::wstring& folder)>;

  // `connection` is borrowed from the database holder and outlives this object; null means
  // the database could not be opened, and every operation then fails. Without a source the
  // sync folder is the current login's (CurrentLogin).
  explicit CFileInfo(sqlite3x::DbConnection* connection, SyncFolderSource syncFolder = SyncFolderSource());
  ~CFileInfo() override;

  BOOL AddFileRecord(FileRecord& record) override;
  BOOL GetFileRecord(const uint8_t id[kRecordIdSize], FileRecord& record) override;
  BOOL GetFileRecordByPath(const std::wstring& path, FileRecord& record) override;
  BOOL GetFileRecordsByDirPath(const std::wstring& folder, std::list<FileRecord>& records) override;
  BOOL SetFileRecord(FileRecord& record, uint32_t mask) override;
  BOOL DelFileRecord(const uint8_t id[kRecordIdSize]) override;
  BOOL GetFileRecordSetByPID(const uint8_t parentId[kRecordIdSize], std::list<FileRecord>& records) override;
  BOOL DelFileRecordSetByPID(const uint8_t parentId[kRecordIdSize]) override;
  BOOL GetFileRecordVersionMaxVal(uint64_t& version) override;
  BOOL GetFileRecordSetOnVersion(uint64_t version, bool newer, std::list<FileRecord>& records) override;
  BOOL DelAllFileRecord() override;
  BOOL AddFileRecordAsGiven(FileRecord& record) override;
  BOOL SetFileRecordAsGiven(FileRecord& record, uint32_t mask) override;

  // Every row, read from the table.
  BOOL GetAllFileRecords(std::list<FileRecord>& records);

  // Makes the cache anew from the table: after a transaction rolled back, the cache still holds
  // what its writes changed.
  void ReloadCache();

 private:
  // One cached row, relative LocalPath. Its texts lie in one block from the cache's pool; when
  // LocalPath is ParentPath + '\\' + ServerName, as for nearly every row, the block holds only
  // LocalPath and the other two are read out of it. Kept small: every byte is a hundred
  // kilobytes in a store of a hundred thousand rows.
  struct Entry {
    Entry() : name_length(0), texts_shared(0) {}

    uint64_t sequence = 0;  // insertion order
    uint64_t version = 0;
    uint64_t local_size = 0;
    uint64_t local_mtime = 0;
    uint64_t local_ctime = 0;
    wchar_t* texts = nullptr;
    uint8_t id[kRecordIdSize] = {};
    uint8_t parent_id[kRecordIdSize] = {};
    int32_t dir = 0;
    // Place in its parent's list, so that leaving it costs the same in a folder of a hundred
    // thousand rows as in one of ten.
    uint32_t parent_slot = 0;
    uint32_t name_length : 31;
    uint32_t texts_shared : 1;  // the block holds LocalPath alone
    uint32_t parent_path_length = 0;
    uint32_t local_path_length = 0;
    uint8_t sha[kRecordShaSize] = {};
    uint8_t md5[kRecordMd5Size] = {};

    size_t TextsLength() const {
      return texts_shared ? local_path_length : size_t{name_length} + parent_path_length + local_path_length;
    }
    std::wstring_view LocalPath() const {
      return {texts + (texts_shared ? 0 : size_t{name_length} + parent_path_length), local_path_length};
    }
    std::wstring_view ParentPath() const {
      return {texts + (texts_shared ? 0 : name_length), parent_path_length};
    }
    std::wstring_view ServerName() const {
      return {texts + (texts_shared ? size_t{parent_path_length} + 1 : 0), name_length};
    }
  };
  static_assert(sizeof(Entry) <= 112, "an entry and its node in the id map fill one 128-byte block");
  // Orders rows by LocalPath as the NOCASE column does (ASCII letters folded, then code unit by
  // unit); a bare path is compared the same way.
  struct PathOrder {
    using is_transparent = void;
    bool operator()(const Entry* a, const Entry* b) const;
    bool operator()(const Entry* a, std::wstring_view b) const;
    bool operator()(std::wstring_view a, const Entry* b) const;
  };
  // Ordered, so the rows beneath a folder are one range. Entries never move while indexed.
  using PathIndex = std::pmr::multiset<Entry*, PathOrder>;
  using EntryList = std::pmr::vector<Entry*>;

  // Every row and its indexes. Their nodes and texts come from one arena (see SizeClassArena
  // for why). Dropped and made anew as a whole.
  struct Cache {
    SizeClassArena pool;  // first: outlives the containers below
    std::pmr::unordered_map<uint32_t, Entry> by_id{&pool};
    PathIndex by_path{&pool};
    // The row indexed last, or end(): rows mostly come in path order (a folder listed or
    // walked, the table read back in the order it was written), and a row that sorts right
    // after the last one goes in beside it without a search.
    PathIndex::iterator last_indexed = by_path.end();
    // One list per parent: a folder's children are one allocation, not one each.
    std::pmr::unordered_map<uint32_t, EntryList> by_parent{&pool};
    uint64_t next_sequence = 0;

    // The record's texts into the entry, `localPath` as its relative LocalPath.
    void PackTexts(const FileRecord& record, std::wstring_view localPath, Entry* entry);
    void FreeTexts(Entry* entry);
  };

  static void PackValues(const FileRecord& record, Entry* entry);
  // The cached row as a record with the full path `root` + LocalPath; reuses the record's strings.
  static void Unpack(const Entry& entry, const std::wstring& root, FileRecord* record);

  bool Connected() const { return connection_ && connection_->IsOpen(); }
  void LoadCache();
  std::wstring SyncRoot() const;
  void ReadSyncRoot(std::wstring* root) const;
  BOOL Store(FileRecord& record, uint32_t mask, bool insert, bool readDisk);
  BOOL Insert(FileRecord& record, bool readDisk);
  void InsertRow(const FileRecord& record, std::wstring_view localPath);
  void CacheInsert(const FileRecord& record, std::wstring_view localPath);
  void IndexPath(Entry* entry);
  void UnindexPath(Entry* entry);
  void IndexParent(Entry* entry);
  void UnindexParent(Entry* entry);
  void CacheErase(Entry* entry);
  void Reindex(Entry* entry, const FileRecord& changed, uint32_t mask);
  static void CollectSorted(std::vector<const Entry*>& hits, const std::wstring& root,
                            std::list<FileRecord>& records);
  // Runs one of the fixed statements with the parameters `bind` sets. A failure is logged as
  // "<caller> Exception Occured" and gives false.
  using Binder = std::function<void(sqlite3x::DbCommand&)>;
  bool RunStatement(const wchar_t* sql, const Binder& bind, const char* caller);
  // The rows of a fixed select, appended to `records` with their full paths (`root` +
  // LocalPath): how many, or -1 when the statement failed (logged, nothing appended).
  int SelectRows(const wchar_t* sql, const Binder& bind, const std::wstring& root,
                 std::list<FileRecord>& records, const char* caller);

  sqlite3x::DbConnection* connection_;
  SyncFolderSource sync_folder_;

  // The prepared insert, reused for every row, and the sync folder as the last insert read it:
  // rows come in bulk, and a fresh copy of the folder's text cost each one an allocation.
  std::mutex insert_lock_;
  std::unique_ptr<sqlite3x::DbCommand> insert_;
  std::wstring insert_root_;

  std::mutex cache_lock_;
  std::unique_ptr<Cache> cache_;
};
