#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// The program's resource package, deciphered, held in memory: named byte entries (layouts,
// string bundles, pictures, the platform configuration). Layout of the plain bytes, all
// numbers little-endian:
//   "LUPK", u32 entry count, then per entry: u16 name length, the name in UTF-8, u32 size, bytes.
// Names use "/" between folders; look-up ignores case and takes "\" for "/". Immutable once
// parsed; read from any thread.
class ResourcePackage {
 public:
  // Parses the plain bytes. False, with a message in `error`, for a wrong magic, a count or size
  // that runs past the end, bytes left over, a name that is empty, not UTF-8, absolute, has an
  // empty or ".." component, or occurs twice.
  bool Parse(const uint8_t* bytes, size_t length, std::wstring* error);

  // The entry's bytes, or null when there is no such entry.
  const std::vector<uint8_t>* Find(const std::wstring& name) const;
  // True when some entry lies below `folder` ("xtml" or "xtml/").
  bool HasFolder(const std::wstring& folder) const;
  // Entry names (as folded for look-up), sorted.
  std::vector<std::wstring> Names() const;
  size_t size() const { return entries_.size(); }

  // The form names take for look-up: "\" becomes "/", letters are lower-cased.
  static std::wstring FoldName(const std::wstring& name);

 private:
  std::map<std::wstring, std::vector<uint8_t>> entries_;
};

// Writes the plain bytes of a package holding `entries` (name, bytes); the build's packer writes
// the same layout. For tests and tools.
std::vector<uint8_t> BuildPackageBytes(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tessel
