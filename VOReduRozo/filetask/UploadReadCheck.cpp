/*
 * Gives the upload road what it needs to be sure it sends one content of a file. It can take a
 * look at size and time, read or copy through a handle that keeps writers out, and probe whether a
 * writer still holds the file. A caller looks, reads or copies, then looks again, and passes both
 * looks and the byte counts to ChangedWhileRead.
 */
#include "VOReduRozo/filetask/UploadReadCheck.h"

#include <windows.h>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"

bool LookAtFile(const std::wstring& path, FileLook* look) {
  uint64_t write_time = 0, size = 0;
  // On failure `look` is left unchanged.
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

namespace {

// Reading with writers denied; renames and deletes allowed.
HANDLE OpenForOneContent(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

bool BeingWritten(const std::wstring& path) {
  HANDLE file = OpenForOneContent(path);
  // Only a sharing refusal means in use; a missing or otherwise unopenable file gives false.
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

bool ReadWholeFile(const std::wstring& path, uint64_t limit, std::vector<uint8_t>* content) {
  content->clear();
  HANDLE file = OpenForOneContent(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != FALSE && size.QuadPart >= 0;
  if (ok) {
    const uint64_t want = static_cast<uint64_t>(size.QuadPart) < limit ? static_cast<uint64_t>(size.QuadPart) : limit;
    // One byte past the wanted length, so a file that grew since its size was taken fills it and
    // shows a differing length: size 12, limit 10 reads 11 bytes.
    content->resize(static_cast<size_t>(want) + 1);
    size_t have = 0;
    for (;;) {
      DWORD got = 0;
      const size_t room = content->size() - have;
      if (room == 0) break;
      // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
      const DWORD ask = static_cast<DWORD>(room < (1u << 30) ? room : (1u << 30));
      if (!ReadFile(file, content->data() + have, ask, &got, nullptr)) {
        ok = false;
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (got == 0) break;
      have += got;
    }
    // Trimmed to the bytes actually read, so a file that shrank shows a shorter length.
    content->resize(have);
  }
  CloseHandle(file);
  return ok;
}

bool CopyForUpload(const std::wstring& path, const std::wstring& target) {
  HANDLE file = OpenForOneContent(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  HANDLE copy = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  // Copies in 1 MiB reads; a zero-byte read ends the loop.
  std::vector<uint8_t> block(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(copy, block.data(), got, &put, nullptr) || put != got) {
      ok = false;
      break;
    }
  }
  CloseHandle(copy);
  CloseHandle(file);
  // A partly written target is removed so no short copy stays.
  if (!ok) DeleteFileW(target.c_str());
  return ok;
}
