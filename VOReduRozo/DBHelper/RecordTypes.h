#pragma once

#include <cstdint>
#include <string>

// In-memory rows of the record store's four tables. Fields follow their table's column order
// (see ColumnTable.h); the structures keep natural alignment so that every member is accessed
// at an address proper for its type.

constexpr uint32_t kRecordIdSize = 4;
constexpr uint32_t kRecordShaSize = 20;
constexpr uint32_t kRecordMd5Size = 16;

// Every column of a table: the column masks below are 1 << column index, and an update counts
// only the table's own bits, so this selects all of them.
constexpr uint32_t kAllColumns = 0xFFFFFFFFu;

// One row of Config: the settings of one account; account "0" holds the common settings.
// Proxy types: 1 none, 2 the system proxy, 3 HTTP, 5 SOCKS5. Download types: 1 download first,
// 2 network first, 3 user speed.
struct ConfigRecord {
  std::wstring strVUNumber = L"0";  // account number as decimal text; the key
  std::wstring strUserName;
  std::wstring strGUID;
  std::wstring strLocalPath;        // the account's sync folder
  std::wstring strProxyServer;
  uint32_t uiProxyPort = 0;
  uint32_t uiDownloadSpeed = 0;
  uint32_t uiUploadSpeed = 0;
  uint8_t ucParentId[kRecordIdSize] = {};  // server id of the sync root
  uint64_t ullSyncVersion = 0;      // last server version applied
  uint32_t uiShowTrayTips = 1;
  uint32_t uiDownloadType = 1;
  uint32_t uiUploadType = 1;
  uint32_t uiProxyType = 1;
  uint32_t uiNeedUserPwd = 0;
  std::wstring strProxyUsername;
  std::wstring strProxyPassword;    // plain text in memory only; protected in the table
  uint32_t uiStartWithComputer = 1;
  uint32_t uiLoginCount = 0;
};

// Column masks of Config.
enum ConfigColumn : uint32_t {
  kConfigVUNumber = 0x1,
  kConfigUserName = 0x2,
  kConfigGUID = 0x4,
  kConfigLocalPath = 0x8,
  kConfigProxyServer = 0x10,
  kConfigProxyPort = 0x20,
  kConfigDownloadSpeed = 0x40,
  kConfigUploadSpeed = 0x80,
  kConfigParentID = 0x100,
  kConfigSyncVersion = 0x200,
  kConfigShowTrayTips = 0x400,
  kConfigDownloadType = 0x800,
  kConfigUploadType = 0x1000,
  kConfigProxyType = 0x2000,
  kConfigNeedUserPwd = 0x4000,
  kConfigProxyUsername = 0x8000,
  kConfigProxyPassword = 0x10000,
  kConfigStartWithComputer = 0x20000,
  kConfigLoginCount = 0x40000,
};

// One row of FileInfo: a file or folder known to be in step with the server. In the table the
// LocalPath is relative to the sync folder (it starts with the separator after the folder);
// the record classes hand callers full paths.
struct FileRecord {
  uint8_t ucID[kRecordIdSize] = {};        // server id; the key
  std::wstring strServerName;
  uint8_t ucParentID[kRecordIdSize] = {};
  std::wstring strParentPath;
  uint64_t ullVersion = 0;
  std::wstring strLocalPath;
  int32_t bDir = 0;
  uint64_t ullLocalSize = 0;
  uint64_t ullLocalMTime = 0;              // FILETIME of the last write
  uint64_t ullLocalCTime = 0;              // FILETIME of creation
  uint8_t ucSHA[kRecordShaSize] = {};
  uint8_t AucMD5[kRecordMd5Size] = {};
};

// Column masks of FileInfo.
enum FileInfoColumn : uint32_t {
  kFileID = 0x1,
  kFileServerName = 0x2,
  kFileParentID = 0x4,
  kFileParentPath = 0x8,
  kFileVersion = 0x10,
  kFileLocalPath = 0x20,
  kFileIsDir = 0x40,
  kFileLocalSize = 0x80,
  kFileLocalMTime = 0x100,
  kFileLocalCTime = 0x200,
  kFileSHA = 0x400,
  kFileMD5 = 0x800,
};

// One row of UploadFileInfo: an upload that was interrupted. Key: LocalPath.
struct UploadFileRecord {
  std::wstring strLocalPath;
  std::wstring strLocalUploadPath;
  uint8_t ucFileID[kRecordIdSize] = {};
  uint8_t ucParentID[kRecordIdSize] = {};
  uint64_t ullFileVersion = 0;
  uint8_t ucSHA[kRecordShaSize] = {};
  uint8_t AucMD5[kRecordMd5Size] = {};
  uint64_t ullLocalSize = 0;
  std::wstring strFileName;
  std::wstring strDOVID;
  uint64_t ullLocalMTime = 0;
  uint64_t ullLocalCTime = 0;
  uint64_t ullHaveUploadedSize = 0;
};

// One row of DownloadFileInfo: a download that was interrupted. Key: LocalPath.
struct DownloadFileRecord {
  std::wstring strLocalPath;
  std::wstring strLocalDownloadPath;
  uint8_t ucFileID[kRecordIdSize] = {};
  uint8_t ucParentID[kRecordIdSize] = {};
  uint64_t ullParentVersion = 0;
  std::wstring strFileName;
  std::wstring strDOVID;
  uint64_t ullServerFileVersion = 0;
  uint64_t ullServerParentVersion = 0;
  std::wstring strURL;
  std::wstring strCookieName;
  std::wstring strCookieValue;
  std::wstring strServerAddr;
  uint16_t usServerPort = 0;
};
