/*
 * Keeps the records' folder as raw UTF-16 in a file beside the database, with no NUL. A read takes
 * the whole file in one call. A write goes to a ".new" sibling, is flushed, and is then renamed
 * over the old file in one step.
 */
#include "VOReduRozo/syncfolder/RecordsFolderBinding.h"

#include <windows.h>

#include <vector>

#include "Util/FilePath.h"

namespace {

constexpr wchar_t kBindingName[] = L"RecordsFolder";
constexpr DWORD kMaxBytes = 64 * 1024;

std::wstring BindingPath(const std::wstring& database) {
  return FilePath(database).DirName().Append(kBindingName).value();
}

}  // namespace

bool ReadRecordsFolder(const std::wstring& database, std::wstring* folder) {
  HANDLE file = CreateFileW(BindingPath(database).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> text(kMaxBytes / sizeof(wchar_t));
  DWORD read = 0;
  // Only one ReadFile is made. A file of kMaxBytes or more fills the buffer and is rejected, as
  // are an empty file and an odd byte count.
  const bool ok = ReadFile(file, text.data(), kMaxBytes, &read, nullptr) && read > 0 && read < kMaxBytes &&
                  read % sizeof(wchar_t) == 0;
  CloseHandle(file);
  if (!ok) return false;
  folder->assign(text.data(), read / sizeof(wchar_t));
  return true;
}

bool WriteRecordsFolder(const std::wstring& database, const std::wstring& folder) {
  // This is the same bound as reading, so any folder written here can be read back.
  if (folder.empty() || folder.size() * sizeof(wchar_t) >= kMaxBytes) return false;
  const std::wstring path = BindingPath(database);
  const std::wstring fresh = path + L".new";
  HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD bytes = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
  DWORD written = 0;
  const bool ok = WriteFile(file, folder.data(), bytes, &written, nullptr) && written == bytes &&
                  FlushFileBuffers(file);
  CloseHandle(file);
  // On any failure the partial ".new" file is deleted and the previous binding stays as it was.
  if (ok && MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(fresh.c_str());
  return false;
}
