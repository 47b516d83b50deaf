#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Util/Digest.h"
#include "Util/HexText.h"  // BytesToHexW, the digests' text

// MD5 and SHA-1 of a whole file in one pass, for the upload and download checks of the sync
// tasks (called on the file thread; no shared state, any thread may call it).

// Views of at most this size are mapped at a time, so a 32-bit process can hash any file.
constexpr uint64_t kFileHashDefaultViewBytes = 200ull * 1024 * 1024;

// Opens `path` for reading (sharing read, write and delete), sets `size` to its length and
// writes both digests. 1 on success; 0 when the file cannot be opened, mapped or a view cannot
// be mapped (the digests are then unspecified). An empty file gives the digests of no input.
int FileHash(const std::wstring& path, uint64_t* size, uint8_t md5[kMd5DigestSize],
             uint8_t sha1[kSha1DigestSize]);

// The same with another view size: a positive multiple of 64 KiB (the mapping granularity);
// any other value gives 0.
int FileHashWithViewSize(const std::wstring& path, uint64_t view_bytes, uint64_t* size,
                         uint8_t md5[kMd5DigestSize], uint8_t sha1[kSha1DigestSize]);
