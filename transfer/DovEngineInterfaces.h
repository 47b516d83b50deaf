#pragma once

// The upload engine's COM contract, shared by the upload wrapper and our engine DLL.
// Methods are listed in vtable order after IDispatch's seven.

#include <windows.h>
#include <oaidl.h>

namespace DiskTransfer {

// {BDEACC50-F56D-4D60-860F-CF6ED1766D65}
constexpr CLSID kClsidDovUploadEngine = {0xBDEACC50, 0xF56D, 0x4D60, {0x86, 0x0F, 0xCF, 0x6E, 0xD1, 0x76, 0x6D, 0x65}};
// {999D982E-09FD-4D3A-87E0-1E0B4A838962}
constexpr IID kIidDovUploadEngine = {0x999D982E, 0x09FD, 0x4D3A, {0x87, 0xE0, 0x1E, 0x0B, 0x4A, 0x83, 0x89, 0x62}};
// {39DDFBD9-DB83-4758-BDD4-B909BC796B9C}
constexpr IID kIidDovUploadEvent = {0x39DDFBD9, 0xDB83, 0x4758, {0xBD, 0xD4, 0xB9, 0x09, 0xBC, 0x79, 0x6B, 0x9C}};

// Dispatch id of the engine's one event, whose argument is an IDovUploadEvent object.
constexpr DISPID kDispidDovEvent = 9;

// Event types.
constexpr LONG kDovEventPathUploadEnd = 1;
constexpr LONG kDovEventPathUploadProgress = 2;
constexpr LONG kDovEventUploadEnd = 3;       // EVENTTYPE_UPLOADFILE_END
constexpr LONG kDovEventUploadProgress = 4;  // EVENTTYPE_UPLOADFILE_PROGRESS

// nError values of our engine beyond 0 (success). The wrapper maps 2, 3, 30102 and 30112 to
// their own codes and every other value to "failed".
constexpr LONG kDovErrorStopped = 2;        // stopped by the caller
constexpr LONG kDovErrorLocalFile = 3;      // local file missing or unreadable
constexpr LONG kDovErrorNetwork = 1;        // server unreachable, connection lost
constexpr LONG kDovErrorKeyRefused = 30102; // upload key unknown, expired or bound to other content
constexpr LONG kDovErrorContent = 30112;    // the server found the content's SHA-1 wrong
constexpr LONG kDovErrorServer = 4;         // any other server answer

struct IDovUploadEvent : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetType(LONG* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIndex(LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetError(LONG* error) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalSize(ULONGLONG* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCompleteSize(ULONGLONG* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResult1(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResult2(BSTR* text) = 0;
};

struct IDovUploadEngine : public IDispatch {
  // Path-only upload (no server given).
  virtual HRESULT STDMETHODCALLTYPE UploadFile(BSTR path, VARIANT option, LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE StartUpload(BSTR address, ULONG port, BSTR uploadKeyHex, BSTR sha1Hex,
                                                BSTR dovKey, BSTR localPath, VARIANT option, LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResumeUpload(BSTR address, ULONG port, BSTR uploadKeyHex, BSTR sha1Hex,
                                                 BSTR dovKey, BSTR localPath, LONG extra, VARIANT option,
                                                 LONG* index) = 0;
  // Asks a running upload to end; its end event follows with kDovErrorStopped.
  virtual HRESULT STDMETHODCALLTYPE StopUpload(LONG index, LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelUpload(LONG index, LONG* result) = 0;
  // Chunk size in KiB (the wrapper sets 1024).
  virtual HRESULT STDMETHODCALLTYPE SetSetting1(LONG value) = 0;
  // Read block in bytes (the wrapper sets 131072); the engine reads at least a whole chunk.
  virtual HRESULT STDMETHODCALLTYPE SetSetting2(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventSink(VARIANT sink) = 0;
  // Frees what the engine keeps of an ended upload.
  virtual HRESULT STDMETHODCALLTYPE CleanUpload(LONG index) = 0;
  // StartUpload (resume 0) or ResumeUpload (resume 1) of a content in memory instead of a file:
  // the engine copies the `size` bytes at `body` before it returns. In-process callers only.
  virtual HRESULT STDMETHODCALLTYPE StartUploadBytes(BSTR address, ULONG port, BSTR uploadKeyHex, BSTR sha1Hex,
                                                     BSTR dovKey, const BYTE* body, ULONG size, LONG resume,
                                                     LONG* index) = 0;
  // The proxy for the content connections of uploads started from now on: `block` is the
  // transfer manager's proxy block (Download::ProxyBlock, `size` its size), as the download
  // engine takes it. In-process callers only.
  virtual HRESULT STDMETHODCALLTYPE SetProxy(const BYTE* block, ULONG size) = 0;
};

}  // namespace DiskTransfer
