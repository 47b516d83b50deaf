#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "Util/FilePath.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/foldertask/DirectoryRecords.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/testing/EngineTestSupport.h"

// Builds a synced tree for the folder tests: each call makes the entry on disk under the test
// account's sync folder and records it as synced (times, size and digests read from disk), its
// parent named by server id. Paths are relative to the sync folder.
class FolderTestTree {
 public:
  explicit FolderTestTree(TestAccount& account) : account_(account) {}

  bool Dir(uint32_t id, uint32_t parent, const std::wstring& relative, uint64_t version = 5) {
    CreateDirectoryW(account_.Path(relative).c_str(), nullptr);
    return Record(id, parent, relative, true, version);
  }
  bool File(uint32_t id, uint32_t parent, const std::wstring& relative, const std::string& content,
            uint64_t version = 5) {
    return ScopedTempDir::WriteText(account_.Path(relative), content) && Record(id, parent, relative, false, version);
  }

  // The row of a path, or one with id 0 when there is none.
  FileRecord Row(const std::wstring& relative) {
    FileRecord row;
    if (!account_.files()->GetFileRecordByPath(account_.Path(relative), row)) return FileRecord();
    return row;
  }
  FileRecord RowById(uint32_t id) {
    uint8_t bytes[kRecordIdSize];
    SetServerId(bytes, id);
    FileRecord row;
    if (!account_.files()->GetFileRecord(bytes, row)) return FileRecord();
    return row;
  }
  bool Has(const std::wstring& relative) { return ServerId(Row(relative).ucID) != 0; }
  bool OnDisk(const std::wstring& relative) { return ScopedTempDir::Exists(account_.Path(relative)); }
  std::string Read(const std::wstring& relative) { return ScopedTempDir::ReadText(account_.Path(relative)); }

 private:
  bool Record(uint32_t id, uint32_t parent, const std::wstring& relative, bool dir, uint64_t version) {
    FileRecord parent_row = RowById(parent);
    FileRecord row;
    SetServerId(row.ucID, id);
    SetServerId(row.ucParentID, parent);
    row.strServerName = FilePath(relative).BaseName().value();
    row.strParentPath = ServerPathOf(parent_row);
    row.strLocalPath = account_.Path(relative);
    row.bDir = dir ? 1 : 0;
    row.ullVersion = version;
    return account_.files()->AddFileRecord(row) != FALSE;
  }

  TestAccount& account_;
};
