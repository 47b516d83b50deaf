/*
 * Parses the plain package bytes into a sorted map from folded name to entry bytes, and writes the
 * same layout back for tests and tools. Parse reads the header and each entry with the
 * little-endian readers. It decodes each name strictly as UTF-8, folds it with FoldName and checks
 * it with IsSafeName before storing it, and any failure empties the map. Find and HasFolder fold
 * their argument the same way, so look-ups ignore letter case and slash kind.
 */
#include "VOReduRozoGUI/tessel/Package.h"

#include <windows.h>

#include <cstring>

namespace tessel {

namespace {

// Callers never move *pos past length, so the subtraction cannot wrap; pos advances only when the
// value fits.
bool ReadU16(const uint8_t* bytes, size_t length, size_t* pos, uint16_t* value) {
  if (length - *pos < 2) return false;
  *value = static_cast<uint16_t>(bytes[*pos] | (bytes[*pos + 1] << 8));
  *pos += 2;
  return true;
}

bool ReadU32(const uint8_t* bytes, size_t length, size_t* pos, uint32_t* value) {
  if (length - *pos < 4) return false;
  *value = static_cast<uint32_t>(bytes[*pos]) | (static_cast<uint32_t>(bytes[*pos + 1]) << 8) |
           (static_cast<uint32_t>(bytes[*pos + 2]) << 16) | (static_cast<uint32_t>(bytes[*pos + 3]) << 24);
  *pos += 4;
  return true;
}

// With MB_ERR_INVALID_CHARS an ill-formed sequence makes the size query return 0 instead of being
// replaced, and the second call fills a buffer of exactly that size.
bool Utf8ToWideStrict(const uint8_t* bytes, size_t length, std::wstring* out) {
  const char* text = reinterpret_cast<const char*>(bytes);
  const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
  if (chars <= 0) return false;
  out->assign(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), &(*out)[0], chars);
  return true;
}

// A name is relative, with non-empty components and no "." or "..".
bool IsSafeName(const std::wstring& folded) {
  // Runs on folded names, so a leading "\" has already become "/"; refusing ":" also turns away
  // drive names such as "c:/x".
  if (folded.empty() || folded[0] == L'/' || folded.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = folded.find(L'/', start);
    // "xtml//x" yields an empty middle part here, which the next line refuses.
    const std::wstring part = folded.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    if (slash == std::wstring::npos) return true;
    start = slash + 1;
  }
}

void AppendU16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::wstring ResourcePackage::FoldName(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) {
    if (c == L'\\') c = L'/';
  }
  // Lower-cases in place with the system's case mapping, so names that differ only in case fold to
  // one key.
  if (!folded.empty()) CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
  return folded;
}

bool ResourcePackage::Parse(const uint8_t* bytes, size_t length, std::wstring* error) {
  // The map is cleared here and again in fail, so a refused package leaves no entries.
  entries_.clear();
  auto fail = [&](const std::wstring& what) {
    entries_.clear();
    if (error) *error = what;
    return false;
  };
  // Eight bytes cover the magic and the count, so the unchecked count read below always succeeds.
  if (!bytes || length < 8 || memcmp(bytes, "LUPK", 4) != 0) return fail(L"not a resource package");
  size_t pos = 4;
  uint32_t count = 0;
  ReadU32(bytes, length, &pos, &count);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t name_length = 0;
    if (!ReadU16(bytes, length, &pos, &name_length) || name_length == 0 || length - pos < name_length)
      return fail(L"entry " + std::to_wstring(i) + L": bad name length");
    std::wstring name;
    if (!Utf8ToWideStrict(bytes + pos, name_length, &name)) return fail(L"entry " + std::to_wstring(i) + L": name is not UTF-8");
    pos += name_length;
    const std::wstring folded = FoldName(name);
    if (!IsSafeName(folded)) return fail(L"entry name not accepted: " + name);
    uint32_t size = 0;
    // For a one-entry package "a.xml" holding "abc" (22 bytes), pos is 19 after the size field and
    // 3 bytes remain, so a size of 9 fails here.
    if (!ReadU32(bytes, length, &pos, &size) || length - pos < size) return fail(L"entry " + name + L" runs past the end");
    // Duplicates compare by folded name, so "A.xml" and "a.XML" collide.
    if (entries_.count(folded)) return fail(L"entry given twice: " + name);
    entries_[folded].assign(bytes + pos, bytes + pos + size);
    pos += size;
  }
  // A count lower than the entries actually written ends here with bytes left over.
  if (pos != length) return fail(L"bytes after the last entry");
  return true;
}

const std::vector<uint8_t>* ResourcePackage::Find(const std::wstring& name) const {
  const auto it = entries_.find(FoldName(name));
  return it == entries_.end() ? nullptr : &it->second;
}

bool ResourcePackage::HasFolder(const std::wstring& folder) const {
  std::wstring prefix = FoldName(folder);
  if (!prefix.empty() && prefix.back() != L'/') prefix.push_back(L'/');
  // Keys starting with the prefix sort at or just after it, so only the first key not below it
  // needs checking. "res/plat" becomes "res/plat/", which lands on "res/platform/..." but is not
  // its prefix, so the answer is false; an empty folder is true for any non-empty package.
  const auto it = entries_.lower_bound(prefix);
  return it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::wstring> ResourcePackage::Names() const {
  std::vector<std::wstring> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}

// Names are written as given, unfolded and unchecked, so tests can build packages that Parse must
// refuse.
std::vector<uint8_t> BuildPackageBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<uint8_t> out = {'L', 'U', 'P', 'K'};
  AppendU32(&out, static_cast<uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    AppendU16(&out, static_cast<uint16_t>(entry.first.size()));
    out.insert(out.end(), entry.first.begin(), entry.first.end());
    AppendU32(&out, static_cast<uint32_t>(entry.second.size()));
    out.insert(out.end(), entry.second.begin(), entry.second.end());
  }
  return out;
}

}  // namespace tessel
