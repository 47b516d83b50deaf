#include "VOReduRozo/filetask/UploadReadCheck.h"

#include <windows.h>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"

bool LookAtFile(const std::wstring& path, FileLook* look) {
  uint64_t write_time = 0, size = 0;
  if (!GetFileTimes(FilePath(path), nullptr, nullptr, &write_time) || !GetFileSize64(FilePath(path), &size)) {
    return false;
  }
  look->size = size;
  look->write_time = write_time;
  return true;
}

bool ChangedWhileRead(const FileLook& before, const FileLook& after, uint64_t hashed, uint64_t copied) {
  return before.size != after.size || before.write_time != after.write_time || hashed != before.size ||
         copied != before.size;
}

bool BeingWritten(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}
