/*
 * Checks a name from the server before it is joined under the sync root, and percent-encodes a
 * name for a download URL. JoinServerName refuses a name the protocol validator rejects, then any
 * "." or ".." component, then a target outside the root, then the cache folder or anything inside
 * it. It writes `joined` only after all these checks pass. PercentEncodeName converts the name to
 * UTF-8 and escapes it byte by byte.
 */
#include "VOReduRozo/engine/ServerNamePath.h"

#include <windows.h>

#include "Util/FilePath.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "network/codec/NameValidator.h"

bool JoinServerName(const std::wstring& sync_root, const std::wstring& folder, const std::wstring& name,
                    std::wstring* joined, std::wstring* why) {
  if (!DiskNetWork::IsValidServerName(name)) {
    *why = L"the server name is not one plain path component";
    return false;
  }
  const FilePath root = FilePath(sync_root).NormalizeSeparators().StripTrailingSeparators();
  const FilePath target = FilePath(folder).NormalizeSeparators().Append(name);
  // The components are checked after Append so that the folder part, which the name check does not
  // cover, cannot climb out of the root through "..".
  for (const std::wstring& part : target.GetComponents()) {
    if (part == L"." || part == L"..") {
      *why = L"the folder path is not plain";
      return false;
    }
  }
  // An empty root is refused before IsParent is consulted.
  if (root.empty() || !root.IsParent(target)) {
    *why = L"the target lies outside the sync folder";
    return false;
  }
  // The engine's own folder: what lands there is emptied away, and what is in the way of a
  // server entry moves aside under a conflict name, after which it would go up as the user's.
  const std::wstring cache = SyncCacheFolderOf(root.value());
  // EqualsIgnoreCase returns 0 on a match, so a target that differs from the cache folder only in
  // letter case is still refused.
  if (EqualsIgnoreCase(target.value(), cache) == 0 || IsInsideSyncCacheFolder(cache, target.value())) {
    *why = L"the name is the engine's cache folder's";
    return false;
  }
  *joined = target.value();
  return true;
}

std::wstring PercentEncodeName(const std::wstring& name) {
  std::string utf8;
  // This first call, with no buffer, returns the byte count. An empty name or a failed conversion
  // gives 0, which leaves utf8 empty and the result empty.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                        nullptr);
  if (bytes > 0) {
    utf8.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &utf8[0], bytes, nullptr, nullptr);
  }
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  for (unsigned char c : utf8) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      // Each byte becomes two uppercase hex digits, so a space (0x20) becomes "%20". A character
      // that needs three UTF-8 bytes becomes three such triples.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
