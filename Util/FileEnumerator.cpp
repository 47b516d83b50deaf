#include "Util/FileEnumerator.h"

FileEnumerator::FileEnumerator(const FilePath& root, bool recursive, int types)
    : recursive_(recursive), types_(types) {
  pending_.push_back(root);
}

FilePath FileEnumerator::Next() {
  for (;;) {
    WIN32_FIND_DATAW data;
    if (!has_current_) {
      if (pending_.empty()) return FilePath();
      current_ = pending_.front();
      pending_.pop_front();
      find_.Reset(FindFirstFileW(current_.Append(L"*").value().c_str(), &data));
      if (!find_.valid()) continue;  // unreadable or vanished: go on with the next folder
      has_current_ = true;
    } else if (!FindNextFileW(find_.get(), &data)) {
      find_.Close();
      has_current_ = false;
      continue;
    }
    const std::wstring name = data.cFileName;
    if (name == FilePath::kCurrentDirectory) continue;
    const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (name == FilePath::kParentDirectory) {
      if (types_ & kIncludeDotDot) return current_.Append(name);
      continue;
    }
    const FilePath path = current_.Append(name);
    // A reparse point (junction, link) may lead back up the tree: listed, not descended into.
    if (is_directory && recursive_ && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      pending_.push_back(path);
    }
    if ((is_directory && (types_ & kDirectories)) || (!is_directory && (types_ & kFiles))) return path;
  }
}
