#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"

// Typed access to the FileInfo table: the files and folders known to be in step with the
// server. Callers pass and receive full paths; the table keeps them relative to the account's
// sync folder. Every operation returns nonzero on success and never throws. Any thread.
class IFileInfo {
 public:
  virtual ~IFileInfo() = default;

  // Stores a new row. Before storing, the record is normalised in place: one trailing backslash
  // is removed from LocalPath and ParentPath, the times, size and digests are read from the
  // file on disk, and LocalPath becomes relative to the sync folder.
  virtual BOOL AddFileRecord(FileRecord& record) = 0;
  virtual BOOL GetFileRecord(const uint8_t id[kRecordIdSize], FileRecord& record) = 0;
  virtual BOOL GetFileRecordByPath(const std::wstring& path, FileRecord& record) = 0;
  // The folder's own row and every row beneath it (ASCII case ignored), in insertion order.
  virtual BOOL GetFileRecordsByDirPath(const std::wstring& folder, std::list<FileRecord>& records) = 0;
  // Stores the columns of `mask` of the row with the record's ID, normalising like
  // AddFileRecord (only the disk values that the mask stores are read). TRUE also when no row
  // matched.
  virtual BOOL SetFileRecord(FileRecord& record, uint32_t mask) = 0;
  virtual BOOL DelFileRecord(const uint8_t id[kRecordIdSize]) = 0;
  virtual BOOL GetFileRecordSetByPID(const uint8_t parentId[kRecordIdSize], std::list<FileRecord>& records) = 0;
  virtual BOOL DelFileRecordSetByPID(const uint8_t parentId[kRecordIdSize]) = 0;
  virtual BOOL GetFileRecordVersionMaxVal(uint64_t& version) = 0;
  // Rows with Version > `version` (newer) or < `version` (not newer).
  virtual BOOL GetFileRecordSetOnVersion(uint64_t version, bool newer, std::list<FileRecord>& records) = 0;
  virtual BOOL DelAllFileRecord() = 0;

  // As AddFileRecord / SetFileRecord, but the size, times and digests are the record's own:
  // the values that were actually uploaded or downloaded, so that an edit made on disk during
  // the transfer is not taken for synced. Only the paths are normalised.
  virtual BOOL AddFileRecordAsGiven(FileRecord& record) = 0;
  virtual BOOL SetFileRecordAsGiven(FileRecord& record, uint32_t mask) = 0;
};
