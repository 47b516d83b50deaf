/*
 * Maps qualified names of the form "name:path" to files through a process-wide table of mounts of
 * three kinds: folders in the loaded platform package, absolute disk folders, and aliases of other
 * qualified names. AddFileSystem checks the name and the path, by kind, before storing them.
 * ReadFile and IsFileExist call Locate, which splits the name, folds the file-system name, rejects
 * "." and ".." components and follows aliases. They then read from the package that CoreCenter
 * holds, or from disk. WNI18N replaces a "locale:" prefix with the fixed locale folder.
 */
#include "VOReduRozoGUI/tessel/FileSystems.h"

#include <windows.h>

#include <map>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozoGUI/tessel/CoreCenter.h"

namespace tessel {
namespace FS {

namespace {

struct FileSystem {
  int type;
  std::wstring path;
};

// Keyed by the folded name without ":".
std::map<std::wstring, FileSystem>& Mounted() {
  static auto* mounted = new std::map<std::wstring, FileSystem>();
  return *mounted;
}

// Aliases may point at aliases; a longer chain is a loop.
const int kMaxAliasDepth = 8;
// Resources of ours are small; anything larger on disk is not one.
const DWORD kMaxDiskResourceBytes = 64u * 1024 * 1024;

// Example: "PlatformRes:" becomes "platformres". Only one trailing colon is removed.
std::wstring FoldFileSystemName(std::wstring name) {
  if (!name.empty() && name.back() == L':') name.pop_back();
  if (!name.empty()) CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
  return name;
}

bool IsGoodName(const std::wstring& folded) {
  // At least two characters, so a drive letter is never a file-system name; each character must be
  // alphanumeric by iswalnum or one of "_", "-", ".".
  if (folded.size() < 2) return false;
  for (wchar_t c : folded) {
    if (!(iswalnum(c) || c == L'_' || c == L'-' || c == L'.')) return false;
  }
  return true;
}

// The path with "/" between non-empty components; false for "." or ".." components.
bool NormalizeRelative(const std::wstring& path, std::wstring* out) {
  out->clear();
  size_t start = 0;
  // The loop also runs once with start equal to the size, so the last component is checked.
  // Separators in a row or at either end give empty parts, which are dropped. Example: "\a//b\"
  // gives "a/b", and "a/../b" fails.
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part == L"." || part == L"..") return false;
    if (!part.empty()) {
      if (!out->empty()) out->push_back(L'/');
      out->append(part);
    }
    start = end + 1;
  }
  return true;
}

// A drive letter, a colon and a separator, or a path starting with two backslashes.
bool IsAbsoluteDiskPath(const std::wstring& path) {
  return (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

bool ReadDiskFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // Files whose size cannot be read, or that exceed the cap, are not read.
  if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxDiskResourceBytes) {
    std::vector<uint8_t> data(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file succeeds without a read, and a short read fails; `bytes` changes only on
    // success.
    ok = data.empty() || (::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr) && read == data.size());
    if (ok) bytes->swap(data);
  }
  CloseHandle(file);
  return ok;
}

// Where a qualified name lies: a package entry name or a disk path.
struct Location {
  bool in_package = false;
  std::wstring path;
};

bool Locate(const std::wstring& qualified_name, int depth, Location* where) {
  std::wstring name, relative, normalized;
  // Lookups at a depth above kMaxAliasDepth fail, which ends alias loops.
  if (depth > kMaxAliasDepth || !SplitQNC(qualified_name, &name, &relative)) return false;
  const auto it = Mounted().find(FoldFileSystemName(name));
  // The relative part must also be free of "." and ".." components.
  if (it == Mounted().end() || !NormalizeRelative(relative, &normalized)) return false;
  const FileSystem& fs = it->second;
  switch (fs.type) {
    case kPackageFolder: {
      std::wstring folder;
      // The mount path is normalized again here, so either separator works, and "/" or an empty
      // path means the package root. Example: "res/platform/" with "Main\1.png" gives
      // "res/platform/Main/1.png".
      if (!NormalizeRelative(fs.path, &folder)) return false;
      where->in_package = true;
      where->path = folder.empty() ? normalized : folder + L"/" + normalized;
      return true;
    }
    case kDiskFolder: {
      std::wstring path = fs.path;
      // The path is never empty here, because AddFileSystem accepted it as absolute.
      if (path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
      for (wchar_t& c : normalized) {
        if (c == L'/') c = L'\\';
      }
      where->in_package = false;
      where->path = path + normalized;
      return true;
    }
    case kAlias: {
      std::wstring target = fs.path;
      // A separator is added unless the target already ends in one or in ":", so
      // "platformres:Main" and "platformres:Main\" lead to the same place.
      if (!target.empty() && target.back() != L'\\' && target.back() != L'/' && target.back() != L':') target.push_back(L'/');
      return Locate(target + normalized, depth + 1, where);
    }
    default:
      return false;
  }
}

}  // namespace

bool AddFileSystem(int type, const std::wstring& name, const std::wstring& path) {
  const std::wstring folded = FoldFileSystemName(name);
  if (!IsGoodName(folded)) return false;
  std::wstring unused;
  switch (type) {
    case kPackageFolder:
      if (!NormalizeRelative(path, &unused)) return false;
      break;
    case kDiskFolder:
      if (!IsAbsoluteDiskPath(path)) return false;
      break;
    case kAlias:
      // The target is a full qualified name, or a bare name ending in ":" that is longer than two
      // characters, such as "loop:".
      if (!IsQualifiedName(path) && !(path.size() > 2 && path.back() == L':')) return false;
      break;
    default:
      return false;
  }
  // Adding a name again replaces its earlier mount.
  Mounted()[folded] = FileSystem{type, path};
  return true;
}

bool RemoveFileSystem(const std::wstring& name) { return Mounted().erase(FoldFileSystemName(name)) > 0; }

void RemoveAllFileSystems() { Mounted().clear(); }

bool IsFileSystemMounted(const std::wstring& name) { return Mounted().count(FoldFileSystemName(name)) > 0; }

bool IsDirectoryExist(const std::wstring& folder) { return DirectoryExists(FilePath(folder)); }

bool SplitQNC(const std::wstring& qualified_name, std::wstring* file_system, std::wstring* path) {
  const size_t colon = qualified_name.find(L':');
  // The file-system part needs at least two characters and the path at least one, so "C:\x" and
  // "res:" are not qualified names.
  if (colon == std::wstring::npos || colon < 2 || colon + 1 >= qualified_name.size()) return false;
  if (file_system) *file_system = qualified_name.substr(0, colon);
  if (path) *path = qualified_name.substr(colon + 1);
  return true;
}

bool IsQualifiedName(const std::wstring& text) { return SplitQNC(text, nullptr, nullptr); }

bool ReadFile(const std::wstring& qualified_name, std::vector<uint8_t>* bytes) {
  Location where;
  if (!bytes || !Locate(qualified_name, 0, &where)) return false;
  // Package paths are looked up in whatever package is loaded at the time of the call, so a mount
  // made before InitPlatform works once the package arrives.
  if (!where.in_package) return ReadDiskFile(where.path, bytes);
  const ResourcePackage* package = CoreCenter::GetPlatformPackage();
  const std::vector<uint8_t>* entry = package ? package->Find(where.path) : nullptr;
  if (!entry) return false;
  *bytes = *entry;
  return true;
}

bool IsFileExist(const std::wstring& qualified_name) {
  Location where;
  if (!Locate(qualified_name, 0, &where)) return false;
  if (!where.in_package) return RegularFileExists(FilePath(where.path));
  const ResourcePackage* package = CoreCenter::GetPlatformPackage();
  return package && package->Find(where.path);
}

}  // namespace FS

namespace WNI18N {

std::wstring GetLocale() { return L"zh-CN"; }

std::wstring GetLocalePath(const std::wstring& path) {
  static const wchar_t kPrefix[] = L"locale:";
  // The prefix test ignores case, so "Locale:x" maps too.
  if (!StartsWithIgnoreCase(path, kPrefix)) return path;
  return GetLocale() + L"/" + path.substr(wcslen(kPrefix));
}

}  // namespace WNI18N

}  // namespace tessel
