#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"

// The static description of each table, from which every statement, the binder and the reader
// are generated. Built at compile time; read-only, so any thread may use it.

// Type codes of a column.
enum ColumnType : uint32_t {
  kColumnBool = 0,      // 32-bit integer
  kColumnBlob = 1,      // fixed byte array of `size` bytes
  kColumnSmallInt = 2,  // unsigned 16-bit integer
  kColumnInt = 3,       // unsigned 32-bit integer
  kColumnInt32 = 4,     // 32-bit integer (no column uses it)
  kColumnBigInt = 5,    // 64-bit integer
  kColumnText = 6,      // wide string, stored as UTF-8
};

struct ColumnEntry {
  const wchar_t* name;
  uint32_t type;
  uint32_t size;             // byte width of a BLOB column, else 0
  const wchar_t* declaration;
  uint32_t position;         // offset of the field in the packed record layout
  uint32_t mask;             // 1 << column index
};

// Width of a field of this type in the packed record layout (fields one after another, no gaps).
constexpr uint32_t PackedWidth(uint32_t type, uint32_t size) {
  switch (type) {
    case kColumnBool: return 4;
    case kColumnBlob: return size;
    case kColumnSmallInt: return 2;
    case kColumnInt:
    case kColumnInt32: return 4;
    case kColumnBigInt: return 8;
    case kColumnText: return static_cast<uint32_t>(sizeof(std::wstring));
    default: return 0;
  }
}

// Fills in positions and masks from the column order.
template <size_t N>
constexpr std::array<ColumnEntry, N> NumberColumns(std::array<ColumnEntry, N> columns) {
  uint32_t position = 0;
  for (size_t i = 0; i < N; ++i) {
    columns[i].position = position;
    columns[i].mask = 1u << i;
    position += PackedWidth(columns[i].type, columns[i].size);
  }
  return columns;
}

// Where a column's value lives in a record. The type code and size are taken from the member's
// C++ type, and each table's fields are checked against its columns at compile time.
template <class Record>
struct FieldRef {
  uint32_t type;
  uint32_t size;
  void* (*get)(Record&);
  const void* (*cget)(const Record&);
};

namespace column_detail {
template <class T> struct Kind;
template <> struct Kind<int32_t> { static constexpr uint32_t type = kColumnBool, size = 0; };
template <size_t N> struct Kind<uint8_t[N]> { static constexpr uint32_t type = kColumnBlob, size = N; };
template <> struct Kind<uint16_t> { static constexpr uint32_t type = kColumnSmallInt, size = 0; };
template <> struct Kind<uint32_t> { static constexpr uint32_t type = kColumnInt, size = 0; };
template <> struct Kind<uint64_t> { static constexpr uint32_t type = kColumnBigInt, size = 0; };
template <> struct Kind<std::wstring> { static constexpr uint32_t type = kColumnText, size = 0; };

template <class M> struct MemberOf;
template <class R, class T> struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

template <auto M>
void* Get(typename MemberOf<decltype(M)>::Record& record) { return &(record.*M); }
template <auto M>
const void* CGet(const typename MemberOf<decltype(M)>::Record& record) { return &(record.*M); }
}  // namespace column_detail

template <auto M>
constexpr FieldRef<typename column_detail::MemberOf<decltype(M)>::Record> Field() {
  using Type = typename column_detail::MemberOf<decltype(M)>::Type;
  return {column_detail::Kind<Type>::type, column_detail::Kind<Type>::size, &column_detail::Get<M>,
          &column_detail::CGet<M>};
}

template <class Record, size_t N>
constexpr bool FieldsMatchColumns(const std::array<ColumnEntry, N>& columns,
                                  const std::array<FieldRef<Record>, N>& fields) {
  for (size_t i = 0; i < N; ++i) {
    if (columns[i].type != fields[i].type || columns[i].size != fields[i].size) return false;
  }
  return true;
}

// One table: its name, key column, columns and the record fields in the same order.
template <class Record>
struct TableDef {
  const wchar_t* name;
  const wchar_t* key;
  const ColumnEntry* columns;
  const FieldRef<Record>* fields;
  size_t count;
  const char* accessor_file;  // the source file of the table's record class, which log lines name
};

// ---- Config ----

inline constexpr auto kConfigColumns = NumberColumns<19>({{
    {L"VUNumber", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL PRIMARY KEY", 0, 0},
    {L"UserName", kColumnText, 0, L"TEXT COLLATE NOCASE", 0, 0},
    {L"GUID", kColumnText, 0, L"TEXT COLLATE NOCASE", 0, 0},
    {L"LocalPath", kColumnText, 0, L"TEXT COLLATE NOCASE", 0, 0},
    {L"ProxyServer", kColumnText, 0, L"TEXT COLLATE NOCASE", 0, 0},
    {L"ProxyPort", kColumnInt, 0, L"INT", 0, 0},
    {L"DownloadSpeed", kColumnInt, 0, L"INT", 0, 0},
    {L"UploadSpeed", kColumnInt, 0, L"INT", 0, 0},
    {L"ParentID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"SyncVersion", kColumnBigInt, 0, L"BIGINT", 0, 0},
    {L"ShowTrayTips", kColumnInt, 0, L"INT", 0, 0},
    {L"DownloadType", kColumnInt, 0, L"INT", 0, 0},
    {L"UploadType", kColumnInt, 0, L"INT", 0, 0},
    {L"ProxyType", kColumnInt, 0, L"INT", 0, 0},
    {L"NeedUserPwd", kColumnInt, 0, L"INT", 0, 0},
    {L"ProxyUsername", kColumnText, 0, L"Text COLLATE NOCASE", 0, 0},
    {L"ProxyPassword", kColumnText, 0, L"Text COLLATE NOCASE", 0, 0},
    {L"StartWithComputer", kColumnInt, 0, L"INT", 0, 0},
    {L"LoginCount", kColumnInt, 0, L"INT", 0, 0},
}});

inline constexpr std::array<FieldRef<ConfigRecord>, 19> kConfigFields = {{
    Field<&ConfigRecord::strVUNumber>(), Field<&ConfigRecord::strUserName>(),
    Field<&ConfigRecord::strGUID>(), Field<&ConfigRecord::strLocalPath>(),
    Field<&ConfigRecord::strProxyServer>(), Field<&ConfigRecord::uiProxyPort>(),
    Field<&ConfigRecord::uiDownloadSpeed>(), Field<&ConfigRecord::uiUploadSpeed>(),
    Field<&ConfigRecord::ucParentId>(), Field<&ConfigRecord::ullSyncVersion>(),
    Field<&ConfigRecord::uiShowTrayTips>(), Field<&ConfigRecord::uiDownloadType>(),
    Field<&ConfigRecord::uiUploadType>(), Field<&ConfigRecord::uiProxyType>(),
    Field<&ConfigRecord::uiNeedUserPwd>(), Field<&ConfigRecord::strProxyUsername>(),
    Field<&ConfigRecord::strProxyPassword>(), Field<&ConfigRecord::uiStartWithComputer>(),
    Field<&ConfigRecord::uiLoginCount>(),
}};
static_assert(FieldsMatchColumns(kConfigColumns, kConfigFields), "ConfigRecord fields and Config columns differ");

// ---- FileInfo ----

inline constexpr auto kFileInfoColumns = NumberColumns<12>({{
    {L"ID", kColumnBlob, 4, L"BLOB NOT NULL PRIMARY KEY", 0, 0},
    {L"ServerName", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"ParentID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"ParentPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"Version", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"LocalPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"IsDir", kColumnBool, 0, L"BOOL NOT NULL", 0, 0},
    {L"LocalSize", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"LocalMTime", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"LocalCTime", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"SHA", kColumnBlob, 20, L"BLOB NOT NULL", 0, 0},
    {L"MD5", kColumnBlob, 16, L"BLOB NOT NULL", 0, 0},
}});

inline constexpr std::array<FieldRef<FileRecord>, 12> kFileInfoFields = {{
    Field<&FileRecord::ucID>(), Field<&FileRecord::strServerName>(), Field<&FileRecord::ucParentID>(),
    Field<&FileRecord::strParentPath>(), Field<&FileRecord::ullVersion>(),
    Field<&FileRecord::strLocalPath>(), Field<&FileRecord::bDir>(), Field<&FileRecord::ullLocalSize>(),
    Field<&FileRecord::ullLocalMTime>(), Field<&FileRecord::ullLocalCTime>(), Field<&FileRecord::ucSHA>(),
    Field<&FileRecord::AucMD5>(),
}};
static_assert(FieldsMatchColumns(kFileInfoColumns, kFileInfoFields), "FileRecord fields and FileInfo columns differ");

// ---- DownloadFileInfo ----

inline constexpr auto kDownloadFileInfoColumns = NumberColumns<14>({{
    {L"LocalPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL PRIMARY KEY", 0, 0},
    {L"LocalDownloadPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"FileID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"ParentID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"ParentVersion", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"FileName", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"DOVID", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"ServerFileVersion", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"ServerParentVersion", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"URL", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"CookieName", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"CookieValue", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"ServerAddr", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"ServerPort", kColumnSmallInt, 0, L"SMALLINT", 0, 0},
}});

inline constexpr std::array<FieldRef<DownloadFileRecord>, 14> kDownloadFileInfoFields = {{
    Field<&DownloadFileRecord::strLocalPath>(), Field<&DownloadFileRecord::strLocalDownloadPath>(),
    Field<&DownloadFileRecord::ucFileID>(), Field<&DownloadFileRecord::ucParentID>(),
    Field<&DownloadFileRecord::ullParentVersion>(), Field<&DownloadFileRecord::strFileName>(),
    Field<&DownloadFileRecord::strDOVID>(), Field<&DownloadFileRecord::ullServerFileVersion>(),
    Field<&DownloadFileRecord::ullServerParentVersion>(), Field<&DownloadFileRecord::strURL>(),
    Field<&DownloadFileRecord::strCookieName>(), Field<&DownloadFileRecord::strCookieValue>(),
    Field<&DownloadFileRecord::strServerAddr>(), Field<&DownloadFileRecord::usServerPort>(),
}};
static_assert(FieldsMatchColumns(kDownloadFileInfoColumns, kDownloadFileInfoFields),
              "DownloadFileRecord fields and DownloadFileInfo columns differ");

// ---- UploadFileInfo ----

inline constexpr auto kUploadFileInfoColumns = NumberColumns<13>({{
    {L"LocalPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL PRIMARY KEY", 0, 0},
    {L"LocalUploadPath", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"FileID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"ParentID", kColumnBlob, 4, L"BLOB NOT NULL", 0, 0},
    {L"FileVersion", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"SHA", kColumnBlob, 20, L"BLOB NOT NULL", 0, 0},
    {L"MD5", kColumnBlob, 16, L"BLOB NOT NULL", 0, 0},
    {L"LocalSize", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"FileName", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"DOVID", kColumnText, 0, L"TEXT COLLATE NOCASE NOT NULL", 0, 0},
    {L"LocalMTime", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"LocalCTime", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
    {L"HaveUploadedSize", kColumnBigInt, 0, L"BIGINT NOT NULL", 0, 0},
}});

inline constexpr std::array<FieldRef<UploadFileRecord>, 13> kUploadFileInfoFields = {{
    Field<&UploadFileRecord::strLocalPath>(), Field<&UploadFileRecord::strLocalUploadPath>(),
    Field<&UploadFileRecord::ucFileID>(), Field<&UploadFileRecord::ucParentID>(),
    Field<&UploadFileRecord::ullFileVersion>(), Field<&UploadFileRecord::ucSHA>(),
    Field<&UploadFileRecord::AucMD5>(), Field<&UploadFileRecord::ullLocalSize>(),
    Field<&UploadFileRecord::strFileName>(), Field<&UploadFileRecord::strDOVID>(),
    Field<&UploadFileRecord::ullLocalMTime>(), Field<&UploadFileRecord::ullLocalCTime>(),
    Field<&UploadFileRecord::ullHaveUploadedSize>(),
}};
static_assert(FieldsMatchColumns(kUploadFileInfoColumns, kUploadFileInfoFields),
              "UploadFileRecord fields and UploadFileInfo columns differ");

inline constexpr TableDef<ConfigRecord> kConfigTable = {L"Config", L"VUNumber", kConfigColumns.data(),
                                                        kConfigFields.data(), kConfigColumns.size(),
                                                        "VOReduRozo/DBHelper/CConfig.cpp"};
inline constexpr TableDef<FileRecord> kFileInfoTable = {L"FileInfo", L"ID", kFileInfoColumns.data(),
                                                        kFileInfoFields.data(), kFileInfoColumns.size(),
                                                        "VOReduRozo/DBHelper/CFileInfo.cpp"};
inline constexpr TableDef<DownloadFileRecord> kDownloadFileInfoTable = {
    L"DownloadFileInfo", L"LocalPath", kDownloadFileInfoColumns.data(), kDownloadFileInfoFields.data(),
    kDownloadFileInfoColumns.size(), "VOReduRozo/DBHelper/CTransferRecords.cpp"};
inline constexpr TableDef<UploadFileRecord> kUploadFileInfoTable = {
    L"UploadFileInfo", L"LocalPath", kUploadFileInfoColumns.data(), kUploadFileInfoFields.data(),
    kUploadFileInfoColumns.size(), "VOReduRozo/DBHelper/CTransferRecords.cpp"};
