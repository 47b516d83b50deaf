#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the user's temporary folder for one test; deleted with its contents
// when the object goes out of scope. Paths are returned without a trailing separator.
class ScopedTempDir {
 public:
  ScopedTempDir() : path_(CreateUnique(L"lumo_test_")) {}
  ~ScopedTempDir() {
    if (!path_.empty()) DeleteTree(path_);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Child(const std::wstring& relative) const { return path_ + L"\\" + relative; }

  // Writes `bytes` to the file at `path` (replacing it); true on success.
  static bool WriteFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
      const size_t left = bytes.size() - done;
      const DWORD chunk = DWORD(left > (1u << 30) ? (1u << 30) : left);
      DWORD written = 0;
      ok = ::WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
      done += written;
    }
    CloseHandle(h);
    return ok;
  }
  static bool WriteText(const std::wstring& path, const std::string& text) {
    return WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::string ReadText(const std::wstring& path) {
    std::string text;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(h, buffer, sizeof(buffer), &read, nullptr) && read != 0) text.append(buffer, read);
    CloseHandle(h);
    return text;
  }
  static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  static bool IsDirectory(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // Creates a new, empty folder named `prefix` plus process id, a counter and the tick count
  // under the user's temporary folder; returns its path, or an empty string when none could be
  // created. The caller owns the folder (see DeleteTree).
  static std::wstring CreateUnique(const std::wstring& prefix) {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, base);
    std::wstring root(base, n);
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::wstring candidate = root + L"\\" + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
                               std::to_wstring(InterlockedIncrement(&counter)) + L"_" +
                               std::to_wstring(GetTickCount());
      if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    }
    return std::wstring();
  }

  // Deletes `dir` with everything below it, read-only files included; best effort.
  static void DeleteTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = dir + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          DeleteTree(child);
        } else {
          SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(child.c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

 private:
  std::wstring path_;
};
