#pragma once

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/ColumnTable.h"

// SQL texts of the record store. The per-table statements are generated from the column tables;
// the rest are fixed. Pure functions of their arguments: any thread may call them.

// "create table IF NOT EXISTS T(c1 decl1,c2 decl2,...)"
std::wstring BuildCreateSql(const wchar_t* table, const ColumnEntry* columns, size_t count);
// "insert into T(c1,c2,...) values(?,?,...);"
std::wstring BuildInsertSql(const wchar_t* table, const ColumnEntry* columns, size_t count);
// "update T set cA=?,cB=? where KEY=?;" for the columns whose bit is in `mask` (only the table's
// own bits count). With no column selected the text has nothing before " where", which the
// database rejects.
std::wstring BuildUpdateSql(const wchar_t* table, const wchar_t* key, const ColumnEntry* columns,
                            size_t count, uint32_t mask);

template <class Record>
std::wstring CreateSql(const TableDef<Record>& t) { return BuildCreateSql(t.name, t.columns, t.count); }
template <class Record>
std::wstring InsertSql(const TableDef<Record>& t) { return BuildInsertSql(t.name, t.columns, t.count); }
template <class Record>
std::wstring UpdateSql(const TableDef<Record>& t, uint32_t mask) {
  return BuildUpdateSql(t.name, t.key, t.columns, t.count, mask);
}

// Fixed statements.
namespace sql {
// Run on every connection of the store as it opens (RecordDatabase says why).
inline constexpr const wchar_t* kOpenPragmas[] = {L"PRAGMA journal_mode=WAL", L"PRAGMA synchronous=NORMAL"};
// Run before those on the account's record file, which one connection of one process uses: the
// file stays locked until the connection closes, and the write-ahead log's index lives in that
// connection's memory instead of a shared file locked and unlocked around every transaction.
inline constexpr wchar_t kExclusiveLocking[] = L"PRAGMA locking_mode=EXCLUSIVE";

inline constexpr wchar_t kSelectAllConfig[] = L"select * from Config;";
inline constexpr wchar_t kSelectConfig[] = L"select * from Config where VUNumber=?";
inline constexpr wchar_t kDeleteConfig[] = L"delete from Config where VUNumber=?;";
inline constexpr wchar_t kDeleteAllConfig[] = L"delete from Config;";

inline constexpr wchar_t kSelectFileById[] = L"select * from FileInfo where ID=?;";
inline constexpr wchar_t kSelectFileByPath[] = L"select * from FileInfo where LocalPath=?;";
// The rows of a folder: the folder itself (?1) and the rows whose path begins with the folder
// and a backslash, as the range [folder + '\', folder + ']') (?2, ?3): ']' follows '\' in
// every order, and the NOCASE column compares both bounds the way it compares the rows.
// No LIKE: '%' and '_' in a folder name match only themselves.
inline constexpr wchar_t kSelectFilesUnderDir[] =
    L"select * from FileInfo where LocalPath=? or (LocalPath>=? and LocalPath<?);";
inline constexpr wchar_t kDeleteFileById[] = L"delete from FileInfo where ID=?;";
inline constexpr wchar_t kSelectFilesByParent[] = L"select * from FileInfo where ParentID=?;";
inline constexpr wchar_t kDeleteFilesByParent[] = L"delete from FileInfo where ParentID=?;";
inline constexpr wchar_t kSelectMaxVersion[] = L"select max(Version) from FileInfo;";
inline constexpr wchar_t kSelectFilesNewer[] = L"select * from FileInfo where Version>?;";
inline constexpr wchar_t kSelectFilesOlder[] = L"select * from FileInfo where Version<?;";
inline constexpr wchar_t kSelectAllFiles[] = L"select * from FileInfo;";
inline constexpr wchar_t kDeleteAllFiles[] = L"delete from FileInfo;";

inline constexpr wchar_t kSelectDownload[] = L"select * from DownloadFileInfo where LocalPath=?";
inline constexpr wchar_t kDeleteDownload[] = L"delete from DownloadFileInfo where LocalPath=?;";
inline constexpr wchar_t kDeleteAllDownloads[] = L"delete from DownloadFileInfo;";

inline constexpr wchar_t kSelectUpload[] = L"select * from UploadFileInfo where LocalPath=?";
inline constexpr wchar_t kDeleteUpload[] = L"delete from UploadFileInfo where LocalPath=?;";
inline constexpr wchar_t kDeleteAllUploads[] = L"delete from UploadFileInfo;";
}  // namespace sql
