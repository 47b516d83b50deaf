#include "Util/FilePath.h"

const wchar_t FilePath::kCurrentDirectory[] = L".";
const wchar_t FilePath::kParentDirectory[] = L"..";

namespace {

// Length of the drive prefix ("C:"), 0 when there is none.
size_t DriveLength(const std::wstring& s) { return IsDriveLetterPath(s) ? 2 : 0; }

// Length of the root: the drive and, when present, the one separator after it ("C:\\" -> 3,
// "\\x" -> 1, "C:x" -> 2, "x" -> 0).
size_t RootLength(const std::wstring& s) {
  const size_t drive = DriveLength(s);
  return (s.size() > drive && FilePath::IsSeparator(s[drive])) ? drive + 1 : drive;
}

size_t FindLastSeparator(const std::wstring& s, size_t from) {
  for (size_t i = s.size(); i > from; --i) {
    if (FilePath::IsSeparator(s[i - 1])) return i - 1;
  }
  return std::wstring::npos;
}

bool IsAnyOf(const std::wstring& text, size_t begin, size_t end, std::initializer_list<const char*> literals) {
  for (const char* literal : literals) {
    if (EqualsAsciiLower(text.data() + begin, text.data() + end, literal)) return true;
  }
  return false;
}

}  // namespace

bool IsDriveLetterPath(const std::wstring& s) {
  if (s.size() < 2 || s[1] != L':') return false;
  return (s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z');
}

std::vector<std::wstring> FilePath::GetComponents() const {
  std::vector<std::wstring> components;
  const size_t drive = DriveLength(path_);
  if (drive != 0) components.push_back(path_.substr(0, drive));
  size_t i = drive;
  if (i < path_.size() && IsSeparator(path_[i])) {
    components.push_back(std::wstring(1, kSeparator));
    ++i;
  }
  while (i < path_.size()) {
    while (i < path_.size() && IsSeparator(path_[i])) ++i;
    const size_t start = i;
    while (i < path_.size() && !IsSeparator(path_[i])) ++i;
    if (i > start) components.push_back(path_.substr(start, i - start));
  }
  return components;
}

bool FilePath::IsParent(const FilePath& child) const {
  const std::vector<std::wstring> parent_parts = GetComponents();
  const std::vector<std::wstring> child_parts = child.GetComponents();
  if (parent_parts.empty() || parent_parts.size() >= child_parts.size()) return false;
  for (size_t i = 0; i < parent_parts.size(); ++i) {
    if (EqualsIgnoreCase(parent_parts[i], child_parts[i]) != 0) return false;
  }
  return true;
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath copy(*this);
  copy.StripTrailingSeparatorsInPlace();
  return copy;
}

void FilePath::StripTrailingSeparatorsInPlace() {
  const size_t root = RootLength(path_);
  size_t end = path_.size();
  while (end > root && IsSeparator(path_[end - 1])) --end;
  path_.resize(end);
}

FilePath FilePath::DirName() const {
  const FilePath stripped = StripTrailingSeparators();
  const std::wstring& s = stripped.path_;
  const size_t drive = DriveLength(s);
  const size_t root = RootLength(s);
  if (s.size() == root && root != 0) return stripped;  // "C:\\", "\\", "C:" are their own parent
  const size_t last = FindLastSeparator(s, drive);
  if (last == std::wstring::npos) {
    return drive != 0 ? FilePath(s.substr(0, drive)) : FilePath(kCurrentDirectory);
  }
  if (last < root) return FilePath(s.substr(0, root));  // the parent is the root itself
  FilePath parent(s.substr(0, last));
  parent.StripTrailingSeparatorsInPlace();
  return parent;
}

FilePath FilePath::BaseName() const {
  const FilePath stripped = StripTrailingSeparators();
  const std::wstring& s = stripped.path_;
  const size_t drive = DriveLength(s);
  const size_t last = FindLastSeparator(s, drive);
  const size_t start = last == std::wstring::npos ? drive : last + 1;
  return FilePath(s.substr(start));
}

std::wstring FilePath::Extension() const {
  const std::wstring base = BaseName().path_;
  if (base == kCurrentDirectory || base == kParentDirectory) return std::wstring();
  const size_t last_dot = base.rfind(L'.');
  if (last_dot == std::wstring::npos || last_dot == 0) return std::wstring();
  size_t start = last_dot;
  // "name.tar.gz": compressed archives keep their short inner extension.
  if (IsAnyOf(base, last_dot + 1, base.size(), {"gz", "z", "bz2"})) {
    const size_t previous_dot = base.rfind(L'.', last_dot - 1);
    if (previous_dot != std::wstring::npos) {
      const size_t distance = last_dot - previous_dot;
      if (distance >= 2 && distance <= 5) start = previous_dot;
    }
  }
  return base.substr(start);
}

FilePath FilePath::RemoveExtension() const {
  const std::wstring extension = Extension();
  if (extension.empty()) return *this;
  const FilePath stripped = StripTrailingSeparators();
  return FilePath(stripped.path_.substr(0, stripped.path_.size() - extension.size()));
}

FilePath FilePath::ReplaceComponent(const FilePath& old_dir, const FilePath& new_dir) const {
  const std::vector<std::wstring> parts = GetComponents();
  const std::vector<std::wstring> old_parts = old_dir.GetComponents();
  if (old_parts.empty() || old_parts.size() > parts.size()) return *this;
  for (size_t i = 0; i < old_parts.size(); ++i) {
    if (EqualsIgnoreCase(old_parts[i], parts[i]) != 0) return *this;
  }
  FilePath result = new_dir.StripTrailingSeparators();
  for (size_t i = old_parts.size(); i < parts.size(); ++i) result = result.Append(parts[i]);
  return result;
}

FilePath FilePath::Append(const std::wstring& component) const {
  size_t skip = 0;
  while (skip < component.size() && IsSeparator(component[skip])) ++skip;
  if (skip == component.size()) return *this;  // nothing to add
  const std::wstring tail = component.substr(skip);
  if (path_ == kCurrentDirectory || path_.empty()) return FilePath(tail);
  FilePath joined = StripTrailingSeparators();
  const std::wstring& s = joined.path_;
  // A bare drive joins like any other path ("C:" + "x" is "C:\\x"): the program never means a
  // drive's current directory.
  if (s.empty() || !IsSeparator(s.back())) joined.path_.push_back(kSeparator);
  joined.path_ += tail;
  return joined;
}

FilePath FilePath::NormalizeSeparators() const {
  std::wstring s = path_;
  for (auto& c : s) {
    if (c == L'/') c = kSeparator;
  }
  return FilePath(s);
}
