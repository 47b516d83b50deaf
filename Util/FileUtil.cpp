/*
 * Wraps Win32 and shell file calls into helpers that return a success flag. Shell-based copy, move
 * and delete go through ShellPathBuffer, which rejects empty paths and paths of MAX_PATH
 * characters or more, and then through RunShellOperation. Deletes and moves are confirmed
 * afterwards by checking the disk with IsGone rather than by trusting the shell's result code.
 * MovePath, CopyThenDelete and MoveFolder chain the lower helpers so that a source is removed only
 * after its copy has succeeded. IsUsbDrive reads a volume's storage bus type through the
 * replaceable g_bus_type_query, which by default sends an IOCTL to the volume.
 */
#include "Util/FileUtil.h"

#include <shellapi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Util/ScopedWinHandle.h"

namespace {

constexpr FILEOP_FLAGS kShellQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
constexpr FILEOP_FLAGS kShellFilesOnly = FOF_FILESONLY | FOF_NORECURSION;
constexpr int kUsbBusType = 7;  // BusTypeUsb

// The double-terminated list SHFileOperationW takes, for one path; false when it is too long.
bool ShellPathBuffer(const FilePath& path, std::vector<wchar_t>* buffer) {
  const FilePath normalized = path.NormalizeSeparators();
  const std::wstring& text = normalized.value();
  // The check runs on the normalized text, so a 259-character path passes and a 260-character one
  // is refused with ERROR_FILENAME_EXCED_RANGE before any disk call.
  if (text.empty() || text.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  buffer->assign(text.begin(), text.end());
  // Two terminators: one ends the single entry and the second ends the list, so the shell never
  // reads past this one path.
  buffer->push_back(L'\0');
  buffer->push_back(L'\0');
  return true;
}

// Runs one shell operation; true when the shell reports success and nothing was aborted.
bool RunShellOperation(UINT operation, const FilePath& from, const FilePath* to, FILEOP_FLAGS flags) {
  std::vector<wchar_t> from_buffer, to_buffer;
  if (!ShellPathBuffer(from, &from_buffer)) return false;
  if (to != nullptr && !ShellPathBuffer(*to, &to_buffer)) return false;
  SHFILEOPSTRUCTW op = {};
  op.wFunc = operation;
  op.pFrom = from_buffer.data();
  // Delete passes no target, so pTo stays null and to_buffer is left unused.
  op.pTo = to != nullptr ? to_buffer.data() : nullptr;
  op.fFlags = flags;
  const int result = SHFileOperationW(&op);
  // A zero result alone is not enough, because the shell can return 0 after an operation was
  // cancelled part way.
  return result == 0 && !op.fAnyOperationsAborted;
}

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// True when the path is certainly absent (not merely unreadable).
bool IsGone(const FilePath& path) {
  if (GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  // Any other failure, such as access denied, counts as still present, so a delete is never
  // reported done on an unreadable item.
  return IsMissingError(GetLastError());
}

bool SystemStorageBusType(wchar_t letter, int* bus_type) {
  wchar_t volume[] = L"\\\\?\\X:";
  // Index 4 is the X placeholder, so drive E gives the volume path for E:.
  volume[4] = letter;
  ScopedKernelHandle device(CreateFileW(volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor with room for the vendor and product strings that follow it.
  alignas(STORAGE_DEVICE_DESCRIPTOR) uint8_t buffer[552] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), buffer, 551, &returned,
                       nullptr)) {
    return false;
  }
  // Reads BusType only when the returned bytes cover the field; a short reply is a failure rather
  // than a read of zeroed memory.
  if (returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)) return false;
  *bus_type = int(reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer)->BusType);
  return true;
}

// Starts as the system query; SetStorageBusTypeQueryForTesting swaps it, and IsUsbDrive calls
// whatever it holds.
StorageBusTypeQuery g_bus_type_query = &SystemStorageBusType;

}  // namespace

bool FileCopyWithShell(const FilePath& from, const FilePath& to) {
  return RunShellOperation(FO_COPY, from, &to, kShellQuiet);
}

bool FileMoveWithShell(const FilePath& from, const FilePath& to) {
  if (!RunShellOperation(FO_MOVE, from, &to, kShellQuiet)) return false;
  // A move that left the source behind did not happen (a rename that only changes case is
  // the one move whose source name still answers).
  return EqualsIgnoreCase(from.value(), to.value()) == 0 || IsGone(from);
}

bool FileDeleteWithShell(const FilePath& path) {
  std::vector<wchar_t> unused;
  // The length check comes first so an overlong path fails with ERROR_FILENAME_EXCED_RANGE, even
  // when the attribute lookup would report it as absent and make the next line return true.
  if (!ShellPathBuffer(path, &unused)) return false;
  if (IsGone(path)) return true;
  // The shell's result is ignored; only whether the item is gone afterwards decides success.
  RunShellOperation(FO_DELETE, path, nullptr, kShellQuiet);
  return IsGone(path);
}

bool CopyPath(const FilePath& from, const FilePath& to, bool recursive) {
  // Non-recursive adds FOF_FILESONLY and FOF_NORECURSION, so with a wildcard source only files at
  // the top level are copied and subfolders are skipped.
  return RunShellOperation(FO_COPY, from, &to, recursive ? kShellQuiet : kShellQuiet | kShellFilesOnly);
}

bool MoveFileSimple(const FilePath& from, const FilePath& to) {
  return MoveFileW(from.value().c_str(), to.value().c_str()) != FALSE;
}

bool CopyFileSimple(const FilePath& from, const FilePath& to, bool fail_if_exists) {
  return CopyFileW(from.value().c_str(), to.value().c_str(), fail_if_exists ? TRUE : FALSE) != FALSE;
}

bool MovePath(const FilePath& from, const FilePath& to) {
  if (MoveFileExW(from.value().c_str(), to.value().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    return true;
  }
  // Saved because DirectoryExists makes further calls that can replace the last error, and a file
  // move should report MoveFileExW's own error.
  const DWORD error = GetLastError();
  if (!DirectoryExists(from)) {
    SetLastError(error);
    return false;
  }
  // Only a folder falls back to copying; a file whose move failed returns the original failure.
  return CopyThenDelete(from, to);
}

bool CopyThenDelete(const FilePath& from, const FilePath& to) {
  if (!CopyPath(from, to, true)) return false;
  // Reached only after a complete recursive copy, so a failed copy leaves the source untouched.
  return DeletePath(from, true);
}

bool DeletePath(const FilePath& path, bool recursive) {
  std::vector<wchar_t> unused;
  if (!ShellPathBuffer(path, &unused)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Failures other than a missing path fall through to the shell delete, whose outcome is then
  // judged by IsGone.
  if (!GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data)) {
    if (IsMissingError(GetLastError())) return true;  // already gone
  } else if (!recursive) {
    // A folder goes only when it is empty: the shell's delete would take its contents along
    // on some systems whatever the flags say.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.value().c_str()) != FALSE;
    // When DeleteFileW fails, the shell files-only delete below gets a second try at the file.
    if (DeleteFileW(path.value().c_str())) return true;
  }
  RunShellOperation(FO_DELETE, path, nullptr,
                    recursive ? FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI
                              : FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | kShellFilesOnly);
  // The shell's result is ignored here too; success means the path no longer exists.
  return IsGone(path);
}

bool SDDeleteFile(const FilePath& path) { return DeletePath(path, true); }

bool RecyclePath(const FilePath& path) {
  if (IsGone(path)) return true;
  // FOF_ALLOWUNDO sends the item to the Recycle Bin instead of deleting it outright, and the
  // IsGone check below decides the result.
  RunShellOperation(FO_DELETE, path, nullptr, FOF_ALLOWUNDO | FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI);
  return IsGone(path);
}

bool SDDeleteFileAfterReboot(const FilePath& path) {
  if (path.value().size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // A null target together with MOVEFILE_DELAY_UNTIL_REBOOT schedules a deletion instead of a
  // move.
  return MoveFileExW(path.value().c_str(), nullptr, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool PathExists(const FilePath& path) { return GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES; }

bool DirectoryExists(const FilePath& path) {
  const DWORD attributes = GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RegularFileExists(const FilePath& path) {
  const DWORD attributes = GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateDirectoryTree(const FilePath& path) {
  const FilePath target = path.StripTrailingSeparators();
  if (target.empty()) return false;
  if (DirectoryExists(target)) return true;
  if (PathExists(target)) {
    SetLastError(ERROR_FILE_EXISTS);  // a file stands where the folder should be
    return false;
  }
  const FilePath parent = target.DirName();
  // Recursion stops at a root, where DirName returns its input, and at the current-directory
  // marker; for a\b\c with only a present, it creates b and then c.
  if (parent != target && parent.value() != FilePath::kCurrentDirectory && !DirectoryExists(parent)) {
    if (!CreateDirectoryTree(parent)) return false;
  }
  if (CreateDirectoryW(target.value().c_str(), nullptr)) return true;
  // Someone else may have created it meanwhile; only a folder counts.
  return GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(target);
}

bool GetFileSize64(const FilePath& path, uint64_t* size) {
  ScopedKernelHandle file(CreateFileW(path.value().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER value;
  // A negative size from the system is treated as a failure and is never cast to a huge unsigned
  // value.
  if (!GetFileSizeEx(file.get(), &value) || value.QuadPart < 0) return false;
  if (size != nullptr) *size = uint64_t(value.QuadPart);
  return true;
}

bool GetFileTimes(const FilePath& path, uint64_t* creation, uint64_t* last_access, uint64_t* last_write) {
  ScopedKernelHandle file(CreateFileW(path.value().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  FILETIME c, a, w;
  if (!GetFileTime(file.get(), &c, &a, &w)) return false;
  // Joins the two halves; a high part of 1 and a low part of 2 give 4294967298.
  auto to64 = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  if (creation != nullptr) *creation = to64(c);
  if (last_access != nullptr) *last_access = to64(a);
  if (last_write != nullptr) *last_write = to64(w);
  return true;
}

bool IsDotDotName(const FilePath& path) { return path.BaseName().value() == FilePath::kParentDirectory; }

bool ContentsEqual(const FilePath& a, const FilePath& b) {
  constexpr DWORD kBlock = 2056;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  ScopedKernelHandle file_a(CreateFileW(a.value().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  ScopedKernelHandle file_b(CreateFileW(b.value().c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file_a.valid() || !file_b.valid()) return false;
  LARGE_INTEGER size_a, size_b;
  if (!GetFileSizeEx(file_a.get(), &size_a) || !GetFileSizeEx(file_b.get(), &size_b)) return false;
  // Sizes are compared first, so files of different lengths never get read.
  if (size_a.QuadPart != size_b.QuadPart) return false;
  std::vector<uint8_t> block_a(kBlock), block_b(kBlock);
  for (;;) {
    DWORD read_a = 0, read_b = 0;
    if (!ReadFile(file_a.get(), block_a.data(), kBlock, &read_a, nullptr)) return false;
    if (!ReadFile(file_b.get(), block_b.data(), kBlock, &read_b, nullptr)) return false;
    // With equal sizes, a different byte count means one read came up short, which counts as
    // unequal.
    if (read_a != read_b) return false;
    // Both reads returned 0 at end of file; a 6185-byte pair is read as three full blocks and one
    // 17-byte block, and the fifth read ends the loop.
    if (read_a == 0) return true;
    if (std::memcmp(block_a.data(), block_b.data(), read_a) != 0) return false;
  }
}

int MoveFolder(const FilePath& destination, const FilePath& source) {
  if (source.IsParent(destination) ||
      EqualsIgnoreCase(source.StripTrailingSeparators().value(), destination.StripTrailingSeparators().value()) ==
          0 ||
      !PathExists(source)) {
    return kMoveFolderRefused;
  }
  const std::wstring& s = source.value();
  const std::wstring& d = destination.value();
  // Two paths count as the same drive only when both start with a drive letter and those letters
  // match ignoring case; any other path goes the copy-and-delete way.
  const bool same_drive = IsDriveLetterPath(s) && IsDriveLetterPath(d) && EqualsIgnoreCase(s.substr(0, 1), d.substr(0, 1)) == 0;
  if (same_drive) return FileMoveWithShell(source, destination) ? kMoveFolderMoved : kMoveFolderShellFailed;
  // Across drives: the source goes only after its copy is complete.
  if (!FileCopyWithShell(source, destination)) return kMoveFolderShellFailed;
  // When the delete fails, the finished copy remains at the destination and the result is still
  // kShellFailed.
  return FileDeleteWithShell(source) ? kMoveFolderMoved : kMoveFolderShellFailed;
}

bool IsUsbDrive(wchar_t letter, bool* is_usb) {
  if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int bus_type = 0;
  if (!g_bus_type_query(letter, &bus_type)) return false;
  // is_usb is written only on success, and only when a pointer is given.
  if (is_usb != nullptr) *is_usb = bus_type == kUsbBusType;
  return true;
}

bool IsDriveKnownOffUsb(wchar_t letter) {
  // Starts at true, so any failure reads as not known to be off USB.
  bool usb = true;
  return IsUsbDrive(letter, &usb) && !usb;
}

void SetStorageBusTypeQueryForTesting(StorageBusTypeQuery query) {
  g_bus_type_query = query != nullptr ? query : &SystemStorageBusType;
}
