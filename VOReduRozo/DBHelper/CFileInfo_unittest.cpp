#include "VOReduRozo/DBHelper/CFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Util/FileHash.h"
#include "VOReduRozo/DBHelper/CConfig.h"
#include "Util/CodePage.h"
#include "Util/CoreLog.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/RecordBinder.h"
#include "VOReduRozo/DBHelper/RecordStatements.h"
#include "VOReduRozo/DBHelper/SyncRootRecord.h"

namespace {

using sqlite3x::DbCommand;
using sqlite3x::DbReader;

void SetId(uint8_t out[4], uint32_t id) { std::memcpy(out, &id, 4); }

class CFileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Child(L"Sync");
    CreateDirectoryW(root_.c_str(), nullptr);
    db_.Open(folder_.Child(L"Lumo.db"));
    // Every statement is its own transaction here: without syncing to disk the tests stay fast.
    db_.Execute(L"PRAGMA synchronous=OFF");
    db_.Execute(L"PRAGMA journal_mode=MEMORY");
    db_.Execute(CreateSql(kFileInfoTable));
    files_ = Open();
  }

  std::unique_ptr<CFileInfo> Open() {
    return std::unique_ptr<CFileInfo>(new CFileInfo(&db_, [this](std::wstring& folder) { folder = root_; }));
  }

  FileRecord Row(uint32_t id, const std::wstring& relative, uint32_t parent = 0) {
    FileRecord r;
    SetId(r.ucID, id);
    SetId(r.ucParentID, parent);
    r.strLocalPath = root_ + relative;
    r.strServerName = relative.substr(relative.find_last_of(L'\\') + 1);
    r.ullVersion = id;
    return r;
  }

  // Writes a row straight into the table, behind the cache's back.
  void InsertRaw(uint32_t id, const std::wstring& relative) {
    FileRecord r = Row(id, relative);
    r.strLocalPath = relative;
    DbCommand insert(db_, InsertSql(kFileInfoTable));
    BindRecord(insert, kFileInfoTable, r, kAllColumns, true);
    insert.ExecuteNonQuery();
  }

  std::string StoredPath(uint32_t id) {
    uint8_t key[4];
    SetId(key, id);
    DbCommand select(db_, L"select LocalPath from FileInfo where ID=?");
    select.Bind(1, key, 4);
    DbReader reader = select.ExecuteReader();
    return reader.Read() ? reader.GetString(0) : "(none)";
  }

  std::set<std::wstring> Relative(const std::list<FileRecord>& records) {
    std::set<std::wstring> paths;
    for (const FileRecord& r : records) paths.insert(r.strLocalPath.substr(root_.size()));
    return paths;
  }

  ScopedTempDir folder_;
  std::wstring root_;
  sqlite3x::DbConnection db_;
  std::unique_ptr<CFileInfo> files_;
};

TEST_F(CFileInfoTest, TableHoldsRelativePathsCallersSeeFullOnes) {
  FileRecord r = Row(1, L"\\dir\\a.txt\\");  // one trailing backslash is dropped
  ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
  EXPECT_EQ(root_ + L"\\dir\\a.txt", r.strLocalPath);
  EXPECT_EQ("\\dir\\a.txt", StoredPath(1));

  FileRecord out;
  ASSERT_TRUE(files_->GetFileRecordByPath(root_ + L"\\DIR\\A.TXT", out));
  EXPECT_EQ(root_ + L"\\dir\\a.txt", out.strLocalPath);
  ASSERT_TRUE(files_->GetFileRecord(r.ucID, out));
  EXPECT_EQ(root_ + L"\\dir\\a.txt", out.strLocalPath);

  // Letter case beyond ASCII folds as the file system folds it.
  FileRecord twin = Row(2, L"\\\x00C4pfel\\\x00C4rger.txt");
  ASSERT_TRUE(files_->AddFileRecordAsGiven(twin));
  ASSERT_TRUE(files_->GetFileRecordByPath(root_ + L"\\\x00E4PFEL\\\x00E4rger.txt", out));
  EXPECT_EQ(twin.strLocalPath, out.strLocalPath);

  // The same answers from the table when the cache is fresh.
  auto reopened = Open();
  ASSERT_TRUE(reopened->GetFileRecordByPath(root_ + L"\\dir\\a.txt", out));
  EXPECT_EQ(root_ + L"\\dir\\a.txt", out.strLocalPath);
  db_.Execute(L"delete from FileInfo where LocalPath='\\\x00E4PFEL\\\x00E4RGER.TXT'");  // the table folds alike
  EXPECT_EQ(1, DbCommand(db_, L"select count(*) from FileInfo").ExecuteInt64());
}

TEST_F(CFileInfoTest, SyncFolderIsRemovedOnlyAsAPrefix) {
  const std::wstring sibling = root_ + L"2\\x.txt";  // "...\Sync2\x.txt" is not inside "...\Sync"
  FileRecord outside = Row(2, L"");
  outside.strLocalPath = sibling;
  EXPECT_FALSE(files_->AddFileRecordAsGiven(outside));
  FileRecord inMiddle = Row(3, L"");
  inMiddle.strLocalPath = L"D:\\copy" + root_ + L"\\x";
  EXPECT_FALSE(files_->AddFileRecordAsGiven(inMiddle));
  EXPECT_EQ(0, DbCommand(db_, L"select count(*) from FileInfo").ExecuteInt64());

  FileRecord inside = Row(4, L"\\x.txt");
  ASSERT_TRUE(files_->AddFileRecordAsGiven(inside));
  FileRecord out;
  EXPECT_FALSE(files_->GetFileRecordByPath(sibling, out));

  root_ += L"\\";  // a folder set with a trailing separator resolves the same
  ASSERT_TRUE(files_->GetFileRecordByPath(root_ + L"x.txt", out));
  EXPECT_EQ(root_ + L"x.txt", out.strLocalPath);
}

// Inserts read the folder afresh each time, a shorter one after a longer one too.
TEST_F(CFileInfoTest, InsertsFollowAChangedSyncFolder) {
  const std::wstring sync = root_;
  const std::wstring deeper = sync + L"\\deeper";
  const std::wstring above = sync.substr(0, sync.find_last_of(L'\\'));
  struct Case {
    std::wstring folder;
    std::wstring path;
    const char* stored;  // null: refused
  } cases[] = {
      {sync, sync + L"\\a.txt", "\\a.txt"},
      {deeper, deeper + L"\\b.txt", "\\b.txt"},
      {deeper, sync + L"\\c.txt", nullptr},
      {above, sync + L"\\d.txt", "\\Sync\\d.txt"},
      {sync, sync + L"\\e.txt", "\\e.txt"},
  };
  uint32_t id = 0;
  for (const Case& c : cases) {
    root_ = c.folder;
    FileRecord r = Row(++id, L"");
    r.strLocalPath = c.path;
    EXPECT_EQ(c.stored != nullptr, files_->AddFileRecordAsGiven(r) != FALSE) << id;
    if (c.stored) EXPECT_EQ(c.stored, StoredPath(id)) << id;
  }
}

// The rows under a folder: the folder and what begins with the folder and a backslash, letter
// case folded as the file system folds it; '%' and '_' match only themselves. The cache and the table must give the same answer.
TEST_F(CFileInfoTest, RowsUnderAFolderFromCacheAndFromTable) {
  const std::vector<std::wstring> rows = {L"\\a",    L"\\a\\f",   L"\\A\\g",   L"\\a\\b\\c", L"\\ab",
                                          L"\\ab\\f", L"\\x\\a",   L"\\x\\a\\y", L"\\a%b",    L"\\a%b\\f",
                                          L"\\aXb",  L"\\aXb\\f", L"\\a_b",    L"\\a_b\\f", L"\\a]",
                                          L"\\aab",  L"\\\x00C4pfel", L"\\\x00E4pfel\\x.txt"};
  struct Case {
    std::wstring folder;
    std::set<std::wstring> expected;
  } cases[] = {
      {L"\\a", {L"\\a", L"\\a\\f", L"\\A\\g", L"\\a\\b\\c"}},
      {L"\\A\\", {L"\\a", L"\\a\\f", L"\\A\\g", L"\\a\\b\\c"}},
      {L"\\ab", {L"\\ab", L"\\ab\\f"}},
      {L"\\x\\a", {L"\\x\\a", L"\\x\\a\\y"}},
      {L"\\a%b", {L"\\a%b", L"\\a%b\\f"}},
      {L"\\a_b", {L"\\a_b", L"\\a_b\\f"}},
      {L"\\a\\b", {L"\\a\\b\\c"}},
      {L"\\nothing", {}},
      // One folder to the file system, whatever the script.
      {L"\\\x00C4PFEL", {L"\\\x00C4pfel", L"\\\x00E4pfel\\x.txt"}},
  };

  // Table: rows written after the cache was loaded, so every lookup falls through to SQL.
  for (size_t i = 0; i < rows.size(); ++i) InsertRaw(static_cast<uint32_t>(i + 1), rows[i]);
  for (const Case& c : cases) {
    std::list<FileRecord> found;
    EXPECT_EQ(!c.expected.empty(), files_->GetFileRecordsByDirPath(root_ + c.folder, found) != FALSE);
    EXPECT_EQ(c.expected, Relative(found)) << "table, folder " << std::string(c.folder.begin(), c.folder.end());
  }

  // Cache: the same rows loaded at start.
  auto cached = Open();
  db_.Execute(L"delete from FileInfo");  // an answer now can only come from the cache
  for (const Case& c : cases) {
    std::list<FileRecord> found;
    cached->GetFileRecordsByDirPath(root_ + c.folder, found);
    EXPECT_EQ(c.expected, Relative(found)) << "cache, folder " << std::string(c.folder.begin(), c.folder.end());
  }

  // The sync folder itself holds every row.
  std::list<FileRecord> all;
  ASSERT_TRUE(cached->GetFileRecordsByDirPath(root_, all));
  EXPECT_EQ(rows.size(), all.size());
}

// Rows join the path index in any order, and the row indexed last may leave before the next
// one comes (the index looks beside the last row first). The row after "\A\2" has a path as
// long as a node of the index, so its texts take the freed node's memory.
TEST_F(CFileInfoTest, PathIndexHoldsRowsInAnyOrderOfArrival) {
  const std::vector<std::wstring> rows = {L"\\a", L"\\a\\1", L"\\A\\2", L"\\b-is-a-longer-name.txt", L"\\b\\1", L"\\c"};
  struct Case {
    const char* name;
    std::vector<size_t> order;
    size_t leaves;  // this row leaves right after it came and comes again at the end
  } cases[] = {
      {"ascending", {0, 1, 2, 3, 4, 5}, 9},
      {"descending", {5, 4, 3, 2, 1, 0}, 9},
      {"interleaved", {3, 0, 5, 1, 4, 2}, 9},
      {"the last one leaves", {0, 1, 2, 3, 4, 5}, 2},
      {"the last one leaves, descending", {5, 4, 3, 2, 1, 0}, 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(files_->DelAllFileRecord());
    for (size_t row : c.order) {
      FileRecord r = Row(static_cast<uint32_t>(row + 1), rows[row]);
      ASSERT_TRUE(files_->AddFileRecordAsGiven(r)) << c.name;
      if (row == c.leaves) ASSERT_TRUE(files_->DelFileRecord(r.ucID)) << c.name;
    }
    if (c.leaves < rows.size()) {
      FileRecord again = Row(static_cast<uint32_t>(c.leaves + 1), rows[c.leaves]);
      ASSERT_TRUE(files_->AddFileRecordAsGiven(again)) << c.name;
    }
    FileRecord out;
    for (const std::wstring& row : rows) EXPECT_TRUE(files_->GetFileRecordByPath(root_ + row, out)) << c.name;
    std::list<FileRecord> found;
    files_->GetFileRecordsByDirPath(root_ + L"\\a", found);
    EXPECT_EQ((std::set<std::wstring>{L"\\a", L"\\a\\1", L"\\A\\2"}), Relative(found)) << c.name;
    found.clear();
    files_->GetFileRecordsByDirPath(root_, found);
    EXPECT_EQ(rows.size(), found.size()) << c.name;
  }
}

TEST_F(CFileInfoTest, AddAndSetTakeSizeTimesAndDigestsFromDisk) {
  const std::wstring path = root_ + L"\\hello.txt";
  ScopedTempDir::WriteText(path, "hello");
  FileRecord r = Row(5, L"\\hello.txt");
  r.ullLocalSize = 999;  // what the caller believed
  r.ucSHA[0] = 0xEE;
  core_log::ScopedLogCapture log;
  ASSERT_TRUE(files_->AddFileRecord(r));
  EXPECT_TRUE(log.Contains("[AddFileRecord]: FilePath:" + WideToMultiByte(path, CP_ACP) + " -- SQL:insert into FileInfo"));

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  const uint64_t mtime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  const uint8_t md5[16] = {0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76,
                           0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92};
  const uint8_t sha[20] = {0xaa, 0xf4, 0xc6, 0x1d, 0xdc, 0xc5, 0xe8, 0xa2, 0xda, 0xbe,
                           0xde, 0x0f, 0x3b, 0x48, 0x2c, 0xd9, 0xae, 0xa9, 0x43, 0x4d};
  FileRecord stored;
  auto reopened = Open();
  ASSERT_TRUE(reopened->GetFileRecord(r.ucID, stored));
  EXPECT_EQ(5u, stored.ullLocalSize);
  EXPECT_EQ(mtime, stored.ullLocalMTime);
  EXPECT_EQ(0, std::memcmp(md5, stored.AucMD5, 16));
  EXPECT_EQ(0, std::memcmp(sha, stored.ucSHA, 20));
  EXPECT_EQ(5u, r.ullLocalSize);  // the caller's record holds the disk values too

  // The file changes on disk: a Set reads it again.
  ScopedTempDir::WriteText(path, "hello, world");
  FileRecord change = stored;
  change.ullLocalSize = 1;
  ASSERT_TRUE(files_->SetFileRecord(change, kAllColumns));
  ASSERT_TRUE(files_->GetFileRecord(r.ucID, stored));
  EXPECT_EQ(12u, stored.ullLocalSize);
  EXPECT_NE(0, std::memcmp(md5, stored.AucMD5, 16));
}

TEST_F(CFileInfoTest, AsGivenKeepsTheTransferredValues) {
  const std::wstring path = root_ + L"\\edited.txt";
  ScopedTempDir::WriteText(path, "edited while uploading");
  FileRecord r = Row(6, L"\\edited.txt");
  r.ullLocalSize = 3;
  r.ullLocalMTime = 77;
  std::memset(r.AucMD5, 0x11, 16);
  ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
  FileRecord stored;
  auto reopened = Open();
  ASSERT_TRUE(reopened->GetFileRecord(r.ucID, stored));
  EXPECT_EQ(3u, stored.ullLocalSize);
  EXPECT_EQ(77u, stored.ullLocalMTime);
  EXPECT_EQ(0x11, stored.AucMD5[15]);

  r.ullLocalSize = 4;
  ASSERT_TRUE(files_->SetFileRecordAsGiven(r, kFileLocalSize));
  ASSERT_TRUE(files_->GetFileRecord(r.ucID, stored));
  EXPECT_EQ(4u, stored.ullLocalSize);
}

TEST_F(CFileInfoTest, MaskUpdateChangesOnlyItsColumnsInTableAndCache) {
  FileRecord r = Row(7, L"\\old.txt", 70);
  ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
  FileRecord change = Row(7, L"\\new.txt", 71);
  change.ullVersion = 500;
  change.strServerName = L"ignored";
  ASSERT_TRUE(files_->SetFileRecordAsGiven(change, kFileVersion | kFileLocalPath | kFileParentID));

  for (int pass = 0; pass < 2; ++pass) {  // 0: the cache, 1: the table
    auto fresh = Open();
    CFileInfo* store = pass == 0 ? files_.get() : fresh.get();
    FileRecord out;
    ASSERT_TRUE(store->GetFileRecordByPath(root_ + L"\\new.txt", out)) << pass;
    EXPECT_EQ(500u, out.ullVersion);
    EXPECT_EQ(L"old.txt", out.strServerName);
    std::list<FileRecord> children;
    uint8_t parent[4];
    SetId(parent, 71);
    ASSERT_TRUE(store->GetFileRecordSetByPID(parent, children));
    EXPECT_EQ(1u, children.size());
    EXPECT_FALSE(store->GetFileRecordByPath(root_ + L"\\old.txt", out)) << pass;
    SetId(parent, 70);
    children.clear();
    EXPECT_FALSE(store->GetFileRecordSetByPID(parent, children));
  }
}

TEST_F(CFileInfoTest, ParentAndVersionQueries) {
  ASSERT_TRUE(files_->AddFileRecordAsGiven(*std::make_unique<FileRecord>(Row(30, L"\\d\\z", 9))));
  ASSERT_TRUE(files_->AddFileRecordAsGiven(*std::make_unique<FileRecord>(Row(10, L"\\d\\x", 9))));
  ASSERT_TRUE(files_->AddFileRecordAsGiven(*std::make_unique<FileRecord>(Row(20, L"\\e\\y", 8))));

  uint8_t nine[4];
  SetId(nine, 9);
  std::list<FileRecord> children;
  ASSERT_TRUE(files_->GetFileRecordSetByPID(nine, children));
  ASSERT_EQ(2u, children.size());
  EXPECT_EQ(root_ + L"\\d\\z", children.front().strLocalPath);  // insertion order

  uint64_t highest = 0;
  ASSERT_TRUE(files_->GetFileRecordVersionMaxVal(highest));
  EXPECT_EQ(30u, highest);
  std::list<FileRecord> newer, older;
  ASSERT_TRUE(files_->GetFileRecordSetOnVersion(10, true, newer));
  EXPECT_EQ((std::set<std::wstring>{L"\\d\\z", L"\\e\\y"}), Relative(newer));
  ASSERT_TRUE(files_->GetFileRecordSetOnVersion(20, false, older));
  EXPECT_EQ((std::set<std::wstring>{L"\\d\\x"}), Relative(older));

  ASSERT_TRUE(files_->DelFileRecordSetByPID(nine));
  children.clear();
  EXPECT_FALSE(files_->GetFileRecordSetByPID(nine, children));
  EXPECT_EQ(1, DbCommand(db_, L"select count(*) from FileInfo").ExecuteInt64());
  ASSERT_TRUE(files_->GetFileRecordVersionMaxVal(highest));
  EXPECT_EQ(20u, highest);
}

// The cache keeps a row's name and parent path inside its path when they agree exactly; every
// row must come back as it was stored either way, also after a rename.
TEST_F(CFileInfoTest, NameAndParentPathComeBackAsStored) {
  struct Case {
    const wchar_t* parent_path;
    const wchar_t* name;
    const wchar_t* path;
  } cases[] = {
      {L"\\d", L"x.txt", L"\\d\\x.txt"},  // the usual row
      {L"\\D", L"x.txt", L"\\d\\x.txt"},  // letter case differs
      {L"", L"x.txt", L"\\x.txt"},           // directly in the sync folder
      {L"\\d", L"y.txt", L"\\d\\x.txt"},   // another name
      {L"\\d", L"", L"\\d\\"},              // one trailing backslash is dropped on store
      {L"", L"", L""},                       // the sync folder's own row
  };
  uint32_t id = 1;
  for (const Case& c : cases) {
    FileRecord r = Row(id, c.path);
    r.strParentPath = c.parent_path;
    r.strServerName = c.name;
    ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
    FileRecord out;
    ASSERT_TRUE(files_->GetFileRecord(r.ucID, out));
    EXPECT_EQ(r.strParentPath, out.strParentPath) << c.path;
    EXPECT_EQ(r.strServerName, out.strServerName) << c.path;
    EXPECT_EQ(r.strLocalPath, out.strLocalPath) << c.path;

    FileRecord renamed = r;
    renamed.strServerName = L"renamed";
    renamed.strLocalPath = root_ + c.parent_path + L"\\renamed";
    ASSERT_TRUE(files_->SetFileRecordAsGiven(renamed, kFileServerName | kFileLocalPath));
    ASSERT_TRUE(files_->GetFileRecord(r.ucID, out));
    EXPECT_EQ(r.strParentPath, out.strParentPath) << c.path;
    EXPECT_EQ(L"renamed", out.strServerName) << c.path;
    EXPECT_EQ(renamed.strLocalPath, out.strLocalPath) << c.path;
    ++id;
  }
}

// NTFS holds any 16-bit units in a name, also a surrogate without its pair, which UTF-8 cannot
// carry: such a row must come back from the table as it went in, or the next start finds the
// file without its record and the record without its file.
TEST_F(CFileInfoTest, UnpairedSurrogatesComeBackFromTheTable) {
  const std::wstring folder = std::wstring(L"\\d\\") + wchar_t(0xD800) + L"x";
  const std::wstring path = folder + L"\\" + wchar_t(0xDC01) + L".txt";
  FileRecord r = Row(1, path);
  r.strParentPath = folder;
  ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
  files_ = Open();  // the cache from the table
  FileRecord out;
  ASSERT_TRUE(files_->GetFileRecordByPath(root_ + path, out));
  EXPECT_EQ(root_ + path, out.strLocalPath);
  EXPECT_EQ(r.strParentPath, out.strParentPath);
  EXPECT_EQ(r.strServerName, out.strServerName);
}

// Rows leave and join the parent and path indexes from any place in a long list.
TEST_F(CFileInfoTest, IndexesFollowDeletesMovesAndNewParents) {
  uint8_t nine[4], eight[4];
  SetId(nine, 9);
  SetId(eight, 8);
  for (uint32_t id = 1; id <= 6; ++id) {
    FileRecord r = Row(id, L"\\d\\f" + std::to_wstring(id), 9);
    ASSERT_TRUE(files_->AddFileRecordAsGiven(r));
  }
  FileRecord second = Row(2, L"");
  ASSERT_TRUE(files_->DelFileRecord(second.ucID));
  FileRecord moved = Row(3, L"\\e\\f3", 8);  // a new parent and a new path
  ASSERT_TRUE(files_->SetFileRecordAsGiven(moved, kFileParentID | kFileLocalPath));
  FileRecord first = Row(1, L"");
  ASSERT_TRUE(files_->DelFileRecord(first.ucID));
  FileRecord last = Row(6, L"");  // by now it has taken an earlier row's place in the lists
  ASSERT_TRUE(files_->DelFileRecord(last.ucID));

  auto check = [&](CFileInfo& files, const char* where) {
    std::list<FileRecord> found;
    files.GetFileRecordSetByPID(nine, found);
    EXPECT_EQ((std::set<std::wstring>{L"\\d\\f4", L"\\d\\f5"}), Relative(found)) << where;
    found.clear();
    files.GetFileRecordSetByPID(eight, found);
    EXPECT_EQ((std::set<std::wstring>{L"\\e\\f3"}), Relative(found)) << where;
    found.clear();
    files.GetFileRecordsByDirPath(root_ + L"\\d", found);
    EXPECT_EQ((std::set<std::wstring>{L"\\d\\f4", L"\\d\\f5"}), Relative(found)) << where;
    FileRecord out;
    EXPECT_FALSE(files.GetFileRecordByPath(root_ + L"\\d\\f3", out)) << where;
    EXPECT_TRUE(files.GetFileRecordByPath(root_ + L"\\e\\f3", out)) << where;
  };
  check(*files_, "cache kept up to date");
  check(*Open(), "cache loaded from the table");
}

TEST_F(CFileInfoTest, DeletesEmptyCacheAndTable) {
  FileRecord a = Row(1, L"\\a");
  FileRecord b = Row(2, L"\\b");
  ASSERT_TRUE(files_->AddFileRecordAsGiven(a));
  ASSERT_TRUE(files_->AddFileRecordAsGiven(b));
  core_log::ScopedLogCapture log;
  ASSERT_TRUE(files_->DelFileRecord(a.ucID));
  EXPECT_TRUE(log.Contains("[DelFileRecord]-> SQL:delete from FileInfo where ID=?;"));
  FileRecord out;
  EXPECT_FALSE(files_->GetFileRecord(a.ucID, out));
  EXPECT_TRUE(files_->GetFileRecord(b.ucID, out));

  ASSERT_TRUE(files_->DelAllFileRecord());
  EXPECT_TRUE(log.Contains("[DelAllFileRecord]-> SQL:delete from FileInfo;"));
  EXPECT_FALSE(files_->GetFileRecord(b.ucID, out));
  uint64_t highest = 42;
  ASSERT_TRUE(files_->GetFileRecordVersionMaxVal(highest));  // the empty table answers
  EXPECT_EQ(0u, highest);
  // After the cache emptied, reads fall through to the table.
  InsertRaw(3, L"\\c");
  ASSERT_TRUE(files_->GetFileRecordByPath(root_ + L"\\c", out));
  EXPECT_EQ(root_ + L"\\c", out.strLocalPath);
}

TEST_F(CFileInfoTest, FailedStatementsLeaveTheCacheAndAreLogged) {
  core_log::ScopedLogCapture log;
  FileRecord first = Row(1, L"\\first");
  ASSERT_TRUE(files_->AddFileRecordAsGiven(first));
  FileRecord clash = Row(1, L"\\second");
  EXPECT_FALSE(files_->AddFileRecordAsGiven(clash));
  EXPECT_TRUE(log.Contains("AddFileRecord Exception Occured: UNIQUE constraint failed: FileInfo.ID"));
  FileRecord out;
  ASSERT_TRUE(files_->GetFileRecord(first.ucID, out));
  EXPECT_EQ(root_ + L"\\first", out.strLocalPath);
  EXPECT_FALSE(files_->GetFileRecordByPath(root_ + L"\\second", out));

  EXPECT_FALSE(files_->SetFileRecordAsGiven(first, 0));
  EXPECT_TRUE(log.Contains("SetFileRecord Exception Occured: "));

  db_.Execute(L"drop table FileInfo");
  std::list<FileRecord> none;
  uint8_t other[4];
  SetId(other, 99);
  EXPECT_FALSE(files_->GetFileRecordSetByPID(other, none));
  EXPECT_TRUE(log.Contains("GetFileRecordSetByPID Exception Occured: no such table: FileInfo"));
  EXPECT_FALSE(files_->DelFileRecord(first.ucID));
  EXPECT_TRUE(log.Contains("DelFileRecord Exception Occured: no such table: FileInfo"));
  EXPECT_TRUE(files_->GetFileRecord(first.ucID, out));

  CFileInfo closed(nullptr, [](std::wstring& folder) { folder.clear(); });
  EXPECT_FALSE(closed.AddFileRecordAsGiven(first));
  EXPECT_FALSE(closed.GetFileRecord(first.ucID, out));
}

TEST_F(CFileInfoTest, SyncRootRowAndConfigParentId) {
  db_.Execute(CreateSql(kConfigTable));
  CConfig config(&db_);
  ConfigRecord account;
  account.strVUNumber = L"12";
  account.strLocalPath = root_;
  ASSERT_TRUE(config.AddConfigRecord(account));

  uint8_t rootId[4];
  SetId(rootId, 0xA0B0C0D0u);
  ASSERT_TRUE(EnsureSyncRootRecord(config, *files_, L"12", rootId, root_ + L"\\"));
  ASSERT_TRUE(EnsureSyncRootRecord(config, *files_, L"12", rootId, root_));  // twice is harmless

  FileRecord row;
  ASSERT_TRUE(files_->GetFileRecord(rootId, row));
  EXPECT_EQ(root_, row.strLocalPath);
  EXPECT_EQ(1, row.bDir);
  EXPECT_EQ("", StoredPath(0xA0B0C0D0u));
  ConfigRecord stored;
  ASSERT_TRUE(config.GetConfigRecord(L"12", stored));
  EXPECT_EQ(0, std::memcmp(rootId, stored.ucParentId, 4));
  EXPECT_FALSE(EnsureSyncRootRecord(config, *files_, L"13", rootId, root_));
}

// Writers on two threads share the connection; every row reaches table and cache.
TEST_F(CFileInfoTest, ConcurrentWritersAndReaders) {
  constexpr uint32_t kPerThread = 100;
  auto writer = [this](uint32_t first) {
    for (uint32_t i = first; i < first + kPerThread; ++i) {
      FileRecord r = Row(i, L"\\t\\" + std::to_wstring(i));
      EXPECT_TRUE(files_->AddFileRecordAsGiven(r));
      r.ullVersion = i + 1;
      EXPECT_TRUE(files_->SetFileRecordAsGiven(r, kFileVersion));
      FileRecord out;
      EXPECT_TRUE(files_->GetFileRecordByPath(r.strLocalPath, out));
    }
  };
  std::thread a(writer, 1), b(writer, 1 + kPerThread);
  a.join();
  b.join();
  std::list<FileRecord> all;
  ASSERT_TRUE(files_->GetFileRecordsByDirPath(root_ + L"\\t", all));
  EXPECT_EQ(2 * kPerThread, all.size());
  EXPECT_EQ(2 * kPerThread, static_cast<uint32_t>(DbCommand(db_, L"select count(*) from FileInfo").ExecuteInt64()));
  uint64_t highest = 0;
  ASSERT_TRUE(files_->GetFileRecordVersionMaxVal(highest));
  EXPECT_EQ(2 * kPerThread + 1, highest);
}

}  // namespace
