#pragma once

#include <windows.h>

#include <string>

// System libraries and programs are only ever taken from the system folder, never from the
// program's folder, the current folder or the search path, where someone else may have put a
// copy. Any thread.

// "<system folder>\<file name>"; empty when the system folder cannot be read.
std::wstring SystemFolderFile(const wchar_t* file_name);

// A system library loaded from the system folder for the object's lifetime.
class CSystemLibrary {
 public:
  explicit CSystemLibrary(const wchar_t* file_name);
  ~CSystemLibrary();
  CSystemLibrary(const CSystemLibrary&) = delete;
  CSystemLibrary& operator=(const CSystemLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // The export `name` as a function of type Fn; null when the library or the export is missing.
  template <typename Fn>
  Fn Bind(const char* name) const {
    return module_ != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};
