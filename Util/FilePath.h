#pragma once

#include <string>
#include <vector>

#include "Util/StringUtil.h"

// A local path, held as one wide string exactly as given (construction does not normalise).
// '\\' and '/' both separate; '\\' is the one the type writes. All operations are pure string
// work and never touch the disk. A value type: copy it freely between threads.
class FilePath {
 public:
  static constexpr wchar_t kSeparator = L'\\';
  static const wchar_t kCurrentDirectory[];  // "."
  static const wchar_t kParentDirectory[];   // ".."

  FilePath() = default;
  explicit FilePath(const std::wstring& path) : path_(path) {}

  const std::wstring& value() const { return path_; }
  bool empty() const { return path_.empty(); }

  static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

  // The drive ("C:") or the root separator ("\\") first, both when the path has both, then each
  // name; repeated separators give no empty names. "C:\\a\\b" -> {"C:", "\\", "a", "b"}.
  std::vector<std::wstring> GetComponents() const;

  // True when this path is a proper ancestor of `child`: fewer components, each equal to the
  // child's at the same place, ignoring case as Windows does. "C:\\a" is not a parent of "C:\\ab".
  bool IsParent(const FilePath& child) const;

  // The parent path: "C:\\a" -> "C:\\", "C:\\a\\b\\" -> "C:\\a", "a" -> ".", "C:\\" -> "C:\\".
  FilePath DirName() const;
  // The last name: "C:\\a\\b\\" -> "b".
  FilePath BaseName() const;
  // The base name's extension with its dot, or empty. "a.tar.gz" -> ".tar.gz" (a short middle
  // part before gz, z or bz2 belongs to it); ".profile" -> empty.
  std::wstring Extension() const;
  FilePath RemoveExtension() const;

  // After the directory `old_dir` has been renamed or moved to `new_dir`: when `old_dir` is this
  // path or one of its ancestors (compared as IsParent does), the result is `new_dir` followed by
  // the rest of this path; any other path is returned unchanged. Only the leading components are
  // rewritten, so a deeper folder that happens to carry the old name keeps it.
  FilePath ReplaceComponent(const FilePath& old_dir, const FilePath& new_dir) const;

  // Joins with exactly one separator: the path's trailing separators and the component's leading
  // ones are dropped. "." + "x" -> "x"; an empty component leaves the path as it is.
  FilePath Append(const std::wstring& component) const;
  FilePath Append(const FilePath& component) const { return Append(component.path_); }

  // Without trailing separators, but a root keeps its own: "C:\\a\\\\" -> "C:\\a", "C:\\" -> "C:\\".
  FilePath StripTrailingSeparators() const;
  void StripTrailingSeparatorsInPlace();

  // Every '/' written as '\\'.
  FilePath NormalizeSeparators() const;

  // Exact comparisons (case matters), for containers and for telling two spellings apart.
  bool operator==(const FilePath& other) const { return path_ == other.path_; }
  bool operator!=(const FilePath& other) const { return path_ != other.path_; }
  bool operator<(const FilePath& other) const { return path_ < other.path_; }

 private:
  std::wstring path_;
};

// True when `s` starts with a drive letter ('A'-'Z' or 'a'-'z') and ':'.
bool IsDriveLetterPath(const std::wstring& s);
