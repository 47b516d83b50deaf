#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Named file systems behind qualified resource names such as "platformres:Main\1.png" (file
// system "platformres", path "Main\1.png") or "platformxtml:VOReduRozoGUIMain.xml". A file
// system is a folder of the loaded resource package, a folder on disk, or an alias of a
// qualified folder in another file system. Names compare without case; paths take "\" or "/"
// and may not step out of their folder (".." components are refused). GUI thread only.
namespace tessel {
namespace FS {

enum FileSystemType {
  kPackageFolder = 0,  // path: a folder of the loaded package ("xtml/"; "" is the whole package)
  kDiskFolder = 1,     // path: an absolute folder on disk
  kAlias = 2,          // path: a qualified folder in another file system ("platformres:Main\")
};

// Mounts (or replaces) a file system. `name` may end with ":". False for an empty or bad name
// or an unknown type, and for a disk folder that is not absolute.
bool AddFileSystem(int type, const std::wstring& name, const std::wstring& path);
// Unmounts `name` (with or without the ":"); true when it was mounted.
bool RemoveFileSystem(const std::wstring& name);
void RemoveAllFileSystems();
bool IsFileSystemMounted(const std::wstring& name);

// True when `folder` is an existing folder on disk.
bool IsDirectoryExist(const std::wstring& folder);
// Splits "name:path" into its file-system name and path. False when there is no ":" after a
// name of at least two characters (a drive letter is not a file system), or the path is empty.
bool SplitQNC(const std::wstring& qualified_name, std::wstring* file_system, std::wstring* path);
// True when `text` names a resource of a file system rather than a file on disk.
bool IsQualifiedName(const std::wstring& text);

// Reads a resource whole. False when the file system is not mounted, the path is refused, or
// there is no such file.
bool ReadFile(const std::wstring& qualified_name, std::vector<uint8_t>* bytes);
bool IsFileExist(const std::wstring& qualified_name);

}  // namespace FS

namespace WNI18N {
// The user interface's locale folder, "zh-CN".
std::wstring GetLocale();
// "locale:rest" becomes "<locale>/rest"; any other path comes back unchanged.
std::wstring GetLocalePath(const std::wstring& path);
}  // namespace WNI18N

}  // namespace tessel
