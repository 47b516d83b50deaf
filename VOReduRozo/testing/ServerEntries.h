#pragma once

#include <cstdint>
#include <string>

#include "Util/Digest.h"
#include "network/codec/ResponseMessages.h"

// Entries of listings and change lists as the protocol client hands them to the tasks.

inline DiskNetWork::CFileResultSet ServerFolderEntry(uint32_t id, uint32_t parent, const std::wstring& name,
                                                     uint64_t version) {
  DiskNetWork::CFileResultSet entry;
  entry.id = id;
  entry.parent_id = parent;
  entry.version = version;
  entry.name = name;
  entry.is_dir = true;
  return entry;
}

// A file entry whose size and digests are those of `content`; the listing's folder is its parent.
inline DiskNetWork::CFileResultSet ServerFileEntry(uint32_t id, const std::wstring& name, const std::string& content,
                                                   uint64_t version, uint32_t parent = 1) {
  DiskNetWork::CFileResultSet entry;
  entry.id = id;
  entry.parent_id = parent;
  entry.version = version;
  entry.name = name;
  entry.size = content.size();
  ComputeMd5(content.data(), content.size(), entry.md5);
  ComputeSha1(content.data(), content.size(), entry.sha1);
  return entry;
}
