#pragma once

// Installs the engines the way the product finds them: the suite's InstallDir names the
// folder the build put them in, and the upload engine registers itself. The previous
// InstallDir is put back afterwards.

#include <string>

namespace DiskTransfer {
namespace testing {

class ScopedEngineInstall {
 public:
  ScopedEngineInstall();
  ~ScopedEngineInstall();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = false;
  bool hadValue_ = false;
  std::wstring oldValue_;
  std::string error_;
};

// A fresh folder under the temporary folder, removed with its files by the destructor.
class ScopedTempFolder {
 public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
// Deterministic bytes that do not repeat within the size.
std::string PatternBytes(size_t size, uint32_t seed);

}  // namespace testing
}  // namespace DiskTransfer
