#include "transfer/DownloaderServer.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "transfer/ComUnknown.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace Download {

// The server's interface, methods after IDispatch's seven. Records travel as byte strings.
struct IDownloaderServer : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE RegisterClient(BSTR record) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseClient() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTask(BSTR request) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveTask(BSTR url) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProxy(BSTR block) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeedLimit(int limit) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSecondSetting(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeedMode(int mode) = 0;
};

namespace {

// {7044CE4B-FE34-4DD1-A0FA-157E1E179ECA}
constexpr IID kIidDownloaderServer = {0x7044CE4B, 0xFE34, 0x4DD1, {0xA0, 0xFA, 0x15, 0x7E, 0x1E, 0x17, 0x9E, 0xCA}};
// {E7270EC6-0113-4A78-B610-E501D0A9E48E}
constexpr IID kIidDownloaderEvents = {0xE7270EC6, 0x0113, 0x4A78, {0xB6, 0x10, 0xE5, 0x01, 0xD0, 0xA9, 0xE4, 0x8E}};

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
  return text;
}

class ByteString {
 public:
  ByteString(const void* bytes, size_t size)
      : bstr_(SysAllocStringByteLen(static_cast<const char*>(bytes), static_cast<UINT>(size))) {}
  ~ByteString() { SysFreeString(bstr_); }
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;
  BSTR get() const { return bstr_; }

 private:
  BSTR bstr_;
};

// The event sink advised on the server's connection point.
class CDownloadSink final : public TComUnknown<IDispatch> {
 public:
  explicit CDownloadSink(Ferrow::DlCallBack* target) : TComUnknown(0), target_(target) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Arguments arrive last first: event id, handle, reference to the data pointer.
    if (id != 1 || !params || params->cArgs != 3 || !params->rgvarg) return S_OK;
    VARIANT& eventArg = params->rgvarg[2];
    VARIANT& handleArg = params->rgvarg[1];
    VARIANT& dataArg = params->rgvarg[0];
    void* data = nullptr;
    if (dataArg.vt == (VT_BYREF | VT_I4) && dataArg.plVal) {
      data = reinterpret_cast<void*>(static_cast<intptr_t>(*dataArg.plVal));
    } else if (dataArg.vt == (VT_BYREF | VT_I8) && dataArg.pllVal) {
      data = reinterpret_cast<void*>(static_cast<intptr_t>(*dataArg.pllVal));
    }
    if (target_) target_->OnDownloadEvent(eventArg.lVal, static_cast<uint32_t>(handleArg.lVal), data);
    return S_OK;
  }

 private:
  ~CDownloadSink() override = default;
  bool Answers(REFIID iid) const override {
    return IsEqualIID(iid, kIidDownloaderEvents) || IsEqualIID(iid, IID_IDispatch);
  }
  Ferrow::DlCallBack* target_;
};

class CServerBackend : public IDownloaderBackend {
 public:
  CServerBackend(IDownloaderServer* server, IConnectionPoint* point, DWORD cookie, CDownloadSink* sink)
      : server_(server), point_(point), cookie_(cookie), sink_(sink) {}
  ~CServerBackend() override {
    if (point_) {
      point_->Unadvise(cookie_);
      point_->Release();
    }
    if (sink_) sink_->Release();
    if (server_) {
      server_->ReleaseClient();
      server_->Release();
    }
  }
  bool InProcess() const override { return false; }
  bool AddTask(const DownloadRequest& request, uint32_t*) override {
    ByteString bytes(&request, sizeof(request));
    return SUCCEEDED(server_->AddTask(bytes.get()));
  }
  bool StartTask(const std::string&) override { return true; }
  bool RemoveTask(const std::string& url) override {
    ByteString bytes(url.data(), url.size());
    return SUCCEEDED(server_->RemoveTask(bytes.get()));
  }
  bool SetProxy(const ProxyBlock& block) override {
    ByteString bytes(&block, sizeof(block));
    return SUCCEEDED(server_->SetProxy(bytes.get()));
  }
  bool SetSpeedLimit(int limit) override { return SUCCEEDED(server_->SetSpeedLimit(limit)); }
  bool SetSecondSetting(int value) override { return SUCCEEDED(server_->SetSecondSetting(value)); }
  bool SetSpeedMode(int mode) override { return SUCCEEDED(server_->SetSpeedMode(mode)); }

 private:
  IDownloaderServer* server_;
  IConnectionPoint* point_;
  DWORD cookie_;
  CDownloadSink* sink_;
};

}  // namespace

std::wstring CanonicalClsidText(const GUID& g) {
  wchar_t text[64];
  _snwprintf(text, 63, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1),
             g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
             g.Data4[7]);
  text[63] = L'\0';
  return text;
}

std::wstring NormaliseServerPath(const std::wstring& registered) {
  size_t begin = 0, end = registered.size();
  while (begin < end && registered[begin] == L'"') ++begin;
  while (end > begin && registered[end - 1] == L'"') --end;
  return Lower(registered.substr(begin, end - begin));
}

std::wstring SharedDownloaderFolder(const std::wstring& commonProgramFiles) {
  return Lower(commonProgramFiles + L"\\Morvane\\VUDownload");
}

std::wstring OwnServerPath(const std::wstring& exePath) {
  size_t slash = exePath.rfind(L'\\');
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : exePath.substr(0, slash);
  return Lower(folder + L"\\Morvanedl.exe");
}

bool IsServerAcceptable(const std::wstring& registered, const std::wstring& sharedFolder, const std::wstring& own) {
  if (registered.empty()) return false;
  return registered.find(sharedFolder) != std::wstring::npos || registered == own;
}

bool ShouldInstallServer(bool ownExists, const std::wstring& registered, bool registeredExists,
                         const std::wstring& sharedFolder, const std::wstring& own) {
  if (!ownExists) return false;
  if (registered.empty() || !registeredExists) return true;
  return !IsServerAcceptable(registered, sharedFolder, own);
}

std::wstring RegisteredServerPath() {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"Ferrow.Downloader.1", &clsid))) return std::wstring();
  std::wstring key = L"CLSID\\" + CanonicalClsidText(clsid) + L"\\LocalServer32";
  wchar_t value[131] = {};
  LONG bytes = 260;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &bytes) != ERROR_SUCCESS) return std::wstring();
  value[130] = L'\0';
  return NormaliseServerPath(value);
}

std::wstring MachineSharedDownloaderFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES_COMMON, FALSE)) return std::wstring();
  return SharedDownloaderFolder(folder);
}

std::wstring MachineOwnServerPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return OwnServerPath(path);
}

std::unique_ptr<IDownloaderBackend> ConnectDownloaderServer(Ferrow::DlCallBack* events, uint32_t clientId) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"Ferrow.Downloader.1", &clsid))) return nullptr;
  IDownloaderServer* server = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                              kIidDownloaderServer, reinterpret_cast<void**>(&server))) ||
      !server) {
    return nullptr;
  }
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  CDownloadSink* sink = new CDownloadSink(events);
  sink->AddRef();
  bool ok = SUCCEEDED(server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
            container && SUCCEEDED(container->FindConnectionPoint(kIidDownloaderEvents, &point)) && point &&
            SUCCEEDED(point->Advise(sink, &cookie));
  if (container) container->Release();
  if (ok) {
    RegistrationBlock record;
    FillRegistrationBlock(GetCurrentProcessId(), clientId, &record);
    ByteString bytes(&record, sizeof(record));
    ok = SUCCEEDED(server->RegisterClient(bytes.get()));
  }
  if (!ok) {
    if (point) {
      if (cookie) point->Unadvise(cookie);
      point->Release();
    }
    sink->Release();
    server->Release();
    return nullptr;
  }
  return std::make_unique<CServerBackend>(server, point, cookie, sink);
}

DownloaderFactory SystemDownloaderFactory() {
  DownloaderFactory f;
  f.installServer = [] {
    std::wstring own = MachineOwnServerPath();
    std::wstring registered = RegisteredServerPath();
    const bool own_exists = !own.empty() && RegularFileExists(FilePath(own));
    const bool registered_exists = !registered.empty() && RegularFileExists(FilePath(registered));
    if (ShouldInstallServer(own_exists, registered, registered_exists, MachineSharedDownloaderFolder(), own)) {
      ShellExecuteW(nullptr, nullptr, own.c_str(), L" -install", nullptr, SW_HIDE);
      Sleep(200);
    }
  };
  f.serverAcceptable = [] {
    return IsServerAcceptable(RegisteredServerPath(), MachineSharedDownloaderFolder(), MachineOwnServerPath());
  };
  f.createServer = ConnectDownloaderServer;
  f.createEngine = LoadVantleEngine;
  return f;
}

}  // namespace Download
}  // namespace DiskTransfer
