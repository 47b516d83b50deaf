/*
 * Mounts the named file systems that the platform configuration lists. LoadFileSystems reads the
 * platform node and mounts the package's own file system under its name. It then walks the
 * "file-system" children in order through MountListed, which removes any earlier mount of the same
 * name before adding the new one, so a later entry replaces an earlier one. A listed disk folder
 * is resolved against the program's folder by ResolveRelativePath. The first entry that cannot be
 * mounted stops the walk and fails the step.
 */
#include "VOReduRozoGUI/platform/FileSystemMount.h"

#include "Util/CoreLog.h"
#include "Util/ProgramFolder.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"

namespace {

const uint32_t kLogModule = 24;

// The program's folder without its trailing separator, the base of relative folders.
std::wstring ProgramFolder() {
  std::wstring folder = RunningProgramFolder();
  if (!folder.empty()) folder.pop_back();
  return folder;
}

// Absolute means a drive letter, colon and separator ("D:\abs") or a UNC start ("\\server").
// "D:abs" and "\abs" count as relative.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

// A "locale:" path goes through the user interface's locale folder.
std::wstring MountLocaleFileSystem(const std::wstring& path) { return tessel::WNI18N::GetLocalePath(path); }

bool MountListed(const tessel::XmlNode& entry) {
  const std::wstring name = entry.AttributeOr(L"name", L"");
  const std::wstring type = entry.AttributeOr(L"type", L"");
  const std::wstring path = entry.AttributeOr(L"path", L"");
  // An entry without a name or path fails the whole step. A missing type is no error and falls
  // through to the package case.
  if (name.empty() || path.empty()) return false;
  if (type == L"windows") {
    const std::wstring folder = ResolveRelativePath(path, ProgramFolder());
    if (!tessel::FS::IsDirectoryExist(folder)) {
      // A developer's folder that is not there leaves the packaged resources in place.
      LogPrintfW(__FILE__, kLogModule, L"File system %s: folder %s not found, kept as it was", name.c_str(), folder.c_str());
      // Returning true lets the walk go on, and the earlier mount of this name stays.
      return true;
    }
    tessel::FS::RemoveFileSystem(name);
    return tessel::FS::AddFileSystem(tessel::FS::kDiskFolder, name, folder);
  }
  if (type == L"ss") {
    // An alias must target a qualified name or a bare file-system name ending in ':'. "plain" is
    // neither, so it fails.
    if (!tessel::FS::IsQualifiedName(path) && path.back() != L':') return false;
    tessel::FS::RemoveFileSystem(name);
    return tessel::FS::AddFileSystem(tessel::FS::kAlias, name, path);
  }
  // Any other type, including "package" or none at all, mounts a package folder, with its path
  // taken through the locale folder.
  tessel::FS::RemoveFileSystem(name);
  return tessel::FS::AddFileSystem(tessel::FS::kPackageFolder, name, MountLocaleFileSystem(path));
}

}  // namespace

std::wstring ResolveRelativePath(const std::wstring& path, const std::wstring& base_folder) {
  if (IsAbsolute(path)) return path;
  std::wstring base = base_folder;
  std::wstring rest = path;
  // Only leading steps are taken off. The check needs three characters, so a bare ".." is no step
  // and stays in the path: "C:\a\b\c" with ".." gives "C:\a\b\c\..".
  while (rest.compare(0, 3, L"..\\") == 0 || rest.compare(0, 3, L"../") == 0) {
    const size_t slash = base.find_last_of(L"\\/");
    // Climbing past the first folder empties the base, and the rest is then returned alone.
    base = slash == std::wstring::npos ? std::wstring() : base.substr(0, slash);
    rest = rest.substr(3);
  }
  if (base.empty()) return rest;
  // For "..\..\res" on "C:\a\b\c", two steps leave the base "C:\a" and the rest "res", so the
  // result is "C:\a\res".
  return rest.empty() ? base : base + L"\\" + rest;
}

BOOL LoadFileSystems(tessel::CPlatformCore* core) {
  const tessel::XmlNode* config = tessel::CoreCenter::GetPlatformTpc();
  // The step fails without a core or a platform node. The core is not used further in this
  // function.
  if (!core || !config) return FALSE;
  const std::wstring name = config->AttributeOr(L"name", L"");
  const std::wstring path = config->AttributeOr(L"path", L"");
  if (name.empty() || path.empty()) return FALSE;
  tessel::FS::RemoveFileSystem(name + L":");
  if (!tessel::FS::AddFileSystem(tessel::FS::kPackageFolder, name, MountLocaleFileSystem(path))) return FALSE;
  if (const tessel::XmlNode* list = config->Child(L"file-systems")) {
    for (const auto& entry : list->children) {
      // Children with other names are skipped without failing.
      if (entry->name != L"file-system") continue;
      if (!MountListed(*entry)) {
        LogPrintfW(__FILE__, kLogModule, L"File system entry on line %d cannot be mounted", entry->line);
        return FALSE;
      }
    }
  }
  return TRUE;
}
