#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"

// Typed access to the tables of interrupted transfers, keyed by LocalPath (compared without
// ASCII case). No cache: every call goes to the table. Every operation returns nonzero on
// success and never throws. Any thread.

class IUploadFileInfo {
 public:
  virtual ~IUploadFileInfo() = default;
  // Add and Set remove one trailing backslash from LocalPath and LocalUploadPath first.
  virtual BOOL AddUploadFileRecord(const UploadFileRecord& record) = 0;
  virtual BOOL GetUploadFileRecord(const std::wstring& path, UploadFileRecord& record) = 0;
  virtual BOOL SetUploadFileRecord(const UploadFileRecord& record, uint32_t mask) = 0;
  virtual BOOL DelUploadFileRecord(const std::wstring& path) = 0;
  virtual BOOL DelAllUploadFileRecord() = 0;
};

class IDownloadFileInfo {
 public:
  virtual ~IDownloadFileInfo() = default;
  // Add and Set remove one trailing backslash from LocalPath and LocalDownloadPath first.
  virtual BOOL AddDownloadFileRecord(const DownloadFileRecord& record) = 0;
  virtual BOOL GetDownloadFileRecord(const std::wstring& path, DownloadFileRecord& record) = 0;
  virtual BOOL SetDownloadFileRecord(const DownloadFileRecord& record, uint32_t mask) = 0;
  virtual BOOL DelDownloadFileRecord(const std::wstring& path) = 0;
  virtual BOOL DelAllDownloadFileRecord() = 0;
};
