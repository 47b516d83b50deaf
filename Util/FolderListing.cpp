#include "Util/FolderListing.h"

#include "Util/FilePath.h"
#include "Util/ScopedWinHandle.h"

namespace {

uint64_t Value(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

}  // namespace

bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW data;
  // The basic information level skips the short 8.3 names; a large fetch asks for many entries
  // per call. Both only make the listing cheaper.
  ScopedFindHandle find(FindFirstFileExW(FilePath(folder).Append(L"*").value().c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find.valid()) return false;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    FolderEntry entry;
    entry.name = name;
    entry.attributes = data.dwFileAttributes;
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.lastWrite = Value(data.ftLastWriteTime);
    entry.creation = Value(data.ftCreationTime);
    entry.size = entry.isDirectory ? 0 : (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entries->push_back(std::move(entry));
  } while (FindNextFileW(find.get(), &data));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    entries->clear();
    return false;
  }
  return true;
}
