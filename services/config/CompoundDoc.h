#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <string>
#include <vector>

// Structured-storage helpers of the shared configuration file: one value is one stream inside a
// tree of storages of a compound file. Every call opens the file, does its work and closes it
// again, in direct mode (no commit) and with exclusive sharing, so a second opener (in this or
// another process) fails with the storage's share error instead of seeing a half-written value.
// No cipher here: the bytes are stored and returned as given. Any thread; COM need not be
// initialised (except around IsCompoundFile, which does it itself).

// STGM_READWRITE | STGM_SHARE_EXCLUSIVE, direct mode: every open and create for a write uses it.
constexpr DWORD kCompoundDocMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
static_assert(kCompoundDocMode == 0x12, "the suite opens its configuration file in mode 0x12");
// A read opens the file read-only, still shutting writers out while it reads, and what is inside
// read-only too (elements below the root always take exclusive sharing): a user who may read the
// shared file but not write it (another Windows user's file) still reads it.
constexpr DWORD kCompoundDocReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kCompoundDocReadElementMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Reads the stream `stream_name` of the storage `storage_path` into `buffer` (room:
// `buffer_size` bytes; an absent buffer has no room). `bytes_read` gets the bytes read, or
// with TYPE_E_BUFFERTOOSMALL the stream's size (nothing is read). E_FAIL for a missing out
// count, name, file path or storage path; otherwise the first failing structured-storage call.
HRESULT ReadCompoundStream(const wchar_t* file_path, const wchar_t* storage_path, const wchar_t* stream_name,
                           void* buffer, DWORD buffer_size, DWORD* bytes_read);

// Writes `size` bytes of `data` (absent: an empty value) as the stream, creating the file, the
// storages on the way and the stream when missing, and cuts the stream to the bytes written so
// a shorter value replaces a longer one. An existing file that is not a compound file is never
// replaced. Same argument checks as reading.
HRESULT WriteCompoundStream(const wchar_t* file_path, const wchar_t* storage_path, const wchar_t* stream_name,
                            const void* data, DWORD size, DWORD* bytes_written);

// StgIsStorageFile on `path` (S_OK a compound file, S_FALSE another file), with COM
// initialised around the call.
HRESULT IsCompoundFile(const wchar_t* path);

// The storage names of a storage path: names separated by single backslashes, one leading and
// one trailing backslash ignored, the text cut to 259 characters first. "" gives no names (the
// root storage itself); an empty name between two backslashes stays and fails to open.
std::vector<std::wstring> SplitStoragePath(const wchar_t* storage_path);

// Opens the compound file at `path` read-only, or with `create` for writing (creating it when
// opening fails).
HRESULT OpenCompoundFile(const wchar_t* path, bool create, Microsoft::WRL::ComPtr<IStorage>* root);

// The storages along one storage path below a root storage, each kept open until the chain is
// destroyed, which releases them innermost first. One thread.
class CStorageChain {
 public:
  CStorageChain() = default;
  ~CStorageChain();
  CStorageChain(const CStorageChain&) = delete;
  CStorageChain& operator=(const CStorageChain&) = delete;

  // Opens read-only (with `create`: for writing, or creates) each storage of `storage_path` in
  // turn below `root`; the first failure ends with its result. `innermost` is then the root for
  // a path of no names.
  HRESULT Open(IStorage* root, const wchar_t* storage_path, bool create);
  IStorage* innermost() const { return innermost_; }

 private:
  std::vector<IStorage*> storages_;
  IStorage* innermost_ = nullptr;
};

// Reads one stream of `storage` as ReadCompoundStream does, without opening the file.
HRESULT ReadStorageStream(IStorage* storage, const wchar_t* stream_name, void* buffer, DWORD buffer_size,
                          DWORD* bytes_read);
