/*
 * Reads and writes one stream inside a structured-storage compound file, addressed by a
 * backslash-separated path of nested storages. SplitStoragePath turns that path into names, and
 * CStorageChain opens or creates each storage in turn and holds the references until it is
 * destroyed. The stream helpers then work on the innermost storage. Reading never creates
 * anything, while writing creates the file, storages and stream as needed and leaves the stream
 * exactly as long as the data written.
 */
#include "services/config/CompoundDoc.h"

#include <cstring>

#include "Util/CoreLog.h"

using Microsoft::WRL::ComPtr;

namespace {

// A storage path longer than this is cut, as the suite's programs do.
constexpr size_t kMaxStoragePathChars = 259;

HRESULT OpenOrCreateStream(IStorage* storage, const wchar_t* name, bool create, ComPtr<IStream>* stream) {
  const DWORD mode = create ? kCompoundDocMode : kCompoundDocReadElementMode;
  HRESULT hr = storage->OpenStream(name, nullptr, mode, 0, stream->ReleaseAndGetAddressOf());
  if (FAILED(hr) && create) hr = storage->CreateStream(name, kCompoundDocMode, 0, 0, stream->ReleaseAndGetAddressOf());
  return hr;
}

}  // namespace

std::vector<std::wstring> SplitStoragePath(const wchar_t* storage_path) {
  std::vector<std::wstring> names;
  if (storage_path == nullptr) return names;
  // wcsnlen caps the read at kMaxStoragePathChars, so a longer path is cut and no terminator is
  // sought beyond that point.
  std::wstring path(storage_path, wcsnlen(storage_path, kMaxStoragePathChars));
  if (!path.empty() && path.front() == L'\\') path.erase(0, 1);
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  if (path.empty()) return names;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(L'\\', start);
    names.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return names;
}

HRESULT OpenCompoundFile(const wchar_t* path, bool create, ComPtr<IStorage>* root) {
  HRESULT hr = StgOpenStorage(path, nullptr, create ? kCompoundDocMode : kCompoundDocReadMode, nullptr, 0,
                              root->ReleaseAndGetAddressOf());
  // Without STGM_CREATE an existing file (of any kind) is never replaced: only a missing file
  // is created.
  if (FAILED(hr) && create) hr = StgCreateDocfile(path, kCompoundDocMode, 0, root->ReleaseAndGetAddressOf());
  return hr;
}

// Releases the storages innermost first. The root passed to Open is not held, so it is not
// released here.
CStorageChain::~CStorageChain() {
  for (auto it = storages_.rbegin(); it != storages_.rend(); ++it) (*it)->Release();
}

HRESULT CStorageChain::Open(IStorage* root, const wchar_t* storage_path, bool create) {
  if (root == nullptr) {
    LogPrintfA(core_log::kLogModuleNetwork, __FILE__, "---COMPOUDDOC---ERORR pTemp is NULL");
    return E_FAIL;
  }
  IStorage* current = root;
  for (const std::wstring& name : SplitStoragePath(storage_path)) {
    IStorage* next = nullptr;
    HRESULT hr = current->OpenStorage(name.c_str(), nullptr, create ? kCompoundDocMode : kCompoundDocReadElementMode,
                                      nullptr, 0, &next);
    if (FAILED(hr) && create) hr = current->CreateStorage(name.c_str(), kCompoundDocMode, 0, 0, &next);
    // On failure, the storages opened so far stay in storages_ for the destructor to release, and
    // innermost_ is not set.
    if (FAILED(hr)) return hr;
    storages_.push_back(next);
    current = next;
  }
  // With no names, innermost_ is the root itself, which the chain does not own, so the root must
  // outlive the chain. The callers below declare the root first so that it is destroyed last.
  innermost_ = current;
  return S_OK;
}

HRESULT ReadStorageStream(IStorage* storage, const wchar_t* stream_name, void* buffer, DWORD buffer_size,
                          DWORD* bytes_read) {
  ComPtr<IStream> stream;
  HRESULT hr = OpenOrCreateStream(storage, stream_name, false, &stream);
  if (FAILED(hr)) return hr;
  STATSTG stat = {};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // A null buffer counts as no room, so a call without a buffer reports the stream's size through
  // bytes_read.
  const DWORD room = buffer != nullptr ? buffer_size : 0;
  // A stream of 4 GiB or more never fits; its size does not fit the out count either.
  if (stat.cbSize.HighPart != 0 || stat.cbSize.LowPart > room) {
    *bytes_read = stat.cbSize.HighPart != 0 ? 0xFFFFFFFFu : stat.cbSize.LowPart;
    // For example, a 10-byte stream with an 8-byte buffer returns this with *bytes_read set to 10.
    return TYPE_E_BUFFERTOOSMALL;
  }
  LARGE_INTEGER origin = {};
  hr = stream->Seek(origin, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  if (room == 0) return S_OK;  // an empty stream into no room: nothing to read
  ULONG read = 0;
  hr = stream->Read(buffer, room, &read);
  *bytes_read = read;
  return hr;
}

HRESULT ReadCompoundStream(const wchar_t* file_path, const wchar_t* storage_path, const wchar_t* stream_name,
                           void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  // Every pointer except the buffer is required. bytes_read is zeroed first, so a failure while
  // opening the file, storages or stream leaves 0 there.
  if (bytes_read == nullptr || stream_name == nullptr || file_path == nullptr || storage_path == nullptr) return E_FAIL;
  *bytes_read = 0;
  ComPtr<IStorage> root;
  HRESULT hr = OpenCompoundFile(file_path, false, &root);
  if (FAILED(hr)) return hr;
  CStorageChain chain;
  hr = chain.Open(root.Get(), storage_path, false);
  if (FAILED(hr)) return hr;
  return ReadStorageStream(chain.innermost(), stream_name, buffer, buffer_size, bytes_read);
}

HRESULT WriteCompoundStream(const wchar_t* file_path, const wchar_t* storage_path, const wchar_t* stream_name,
                            const void* data, DWORD size, DWORD* bytes_written) {
  if (bytes_written == nullptr || stream_name == nullptr || file_path == nullptr || storage_path == nullptr)
    return E_FAIL;
  *bytes_written = 0;
  ComPtr<IStorage> root;
  HRESULT hr = OpenCompoundFile(file_path, true, &root);
  if (FAILED(hr)) return hr;
  CStorageChain chain;
  hr = chain.Open(root.Get(), storage_path, true);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = OpenOrCreateStream(chain.innermost(), stream_name, true, &stream);
  if (FAILED(hr)) return hr;
  STATSTG stat = {};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) {
    LogPrintfA(core_log::kLogModuleNetwork, __FILE__, "---COMPOUDDOC---pStream->Stat error %x\r\n",
               static_cast<unsigned>(hr));
    return hr;
  }
  LARGE_INTEGER origin = {};
  hr = stream->Seek(origin, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  if (data != nullptr && size != 0) {
    ULONG written = 0;
    hr = stream->Write(data, size, &written);
    *bytes_written = written;
    if (FAILED(hr)) {
      LogPrintfA(core_log::kLogModuleNetwork, __FILE__, "---COMPOUDDOC---pStream->Write error %x\r\n",
                 static_cast<unsigned>(hr));
      return hr;
    }
  }
  ULARGE_INTEGER new_size = {};
  // Setting the size to what was written cuts off any older, longer content: rewriting a 100-byte
  // stream with 10 bytes leaves 10 bytes. No data or a size of 0 leaves the stream empty.
  new_size.QuadPart = *bytes_written;
  hr = stream->SetSize(new_size);
  if (FAILED(hr)) {
    LogPrintfA(core_log::kLogModuleNetwork, __FILE__, "---COMPOUDDOC---pStream->SetSize error %x\r\n",
               static_cast<unsigned>(hr));
  }
  return hr;
}

HRESULT IsCompoundFile(const wchar_t* path) {
  // CoUninitialize is called only when CoInitialize succeeded, S_FALSE included, so each
  // successful initialization is balanced and a thread already in another apartment mode is left
  // as it was.
  const HRESULT com = CoInitialize(nullptr);
  const HRESULT hr = StgIsStorageFile(path);
  if (SUCCEEDED(com)) CoUninitialize();
  return hr;
}
