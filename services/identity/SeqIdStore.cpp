/*
 * Keeps the fallback sequence id as a 16-byte file Global.db: first under the all-users
 * application-data folder, else under the user's. Paths are rebuilt on every call, creating the
 * folders on the way; an unknown application-data folder gives an empty path, which reading and
 * writing both treat as failure. Read prefers the shared file and moves a lone per-user file into
 * the shared place; Write tries the shared place first, then the per-user one.
 */
#include "services/identity/SeqIdStore.h"

#include <windows.h>

#include "Util/ScopedWinHandle.h"
#include "Util/SuiteFolders.h"

namespace {

const wchar_t kStoreFileName[] = L"\\Global.db";

std::wstring StorePath(const std::wstring& app_data, const wchar_t* subfolder) {
  if (app_data.empty()) return std::wstring();
  const std::wstring folder = app_data + subfolder;
  // The result is ignored: if the folders cannot be made, opening the file fails instead.
  CreateDirectoryChain(folder);  // a failure shows when the file is opened
  return folder + kStoreFileName;
}

bool ReadId(const std::wstring& path, MachineId16* id) {
  if (path.empty()) return false;
  ScopedKernelHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  MachineId16 bytes;
  DWORD read = 0;
  // Exactly 16 bytes must arrive: a shorter file counts as missing, while a longer one yields its
  // first 16 bytes.
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
    return false;
  *id = bytes;
  return true;
}

bool WriteId(const std::wstring& path, const MachineId16& id) {
  if (path.empty()) return false;
  // CREATE_ALWAYS truncates an existing file, so a short or long file is replaced by exactly 16
  // bytes.
  ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), id.data(), static_cast<DWORD>(id.size()), &written, nullptr) && written == id.size();
}

}  // namespace

std::wstring CSeqIdStore::PrimaryPath() { return StorePath(probe_.AppDataFolder(true), L"\\Morvane\\Desktop"); }

std::wstring CSeqIdStore::SecondaryPath() { return StorePath(probe_.AppDataFolder(false), L"\\Morvane\\DeskUpdate"); }

bool CSeqIdStore::Read(MachineId16* id) {
  const std::wstring primary = PrimaryPath();
  if (ReadId(primary, id)) return true;
  const std::wstring secondary = SecondaryPath();
  // Moves only when the shared place is known, holds no file (an existing unreadable one is left
  // alone) and a per-user file exists; with TRUE the copy fails rather than overwrite one that
  // appeared meanwhile. The per-user file is deleted only after a successful copy, otherwise it is
  // read in place.
  if (!primary.empty() && !FileExists(primary) && FileExists(secondary) &&
      CopyFileW(secondary.c_str(), primary.c_str(), TRUE)) {
    DeleteFileW(secondary.c_str());
    return ReadId(primary, id);
  }
  return ReadId(secondary, id);
}

bool CSeqIdStore::Write(const MachineId16& id) {
  // The per-user place is used only when the shared one cannot be written.
  if (WriteId(PrimaryPath(), id)) return true;
  return WriteId(SecondaryPath(), id);
}
