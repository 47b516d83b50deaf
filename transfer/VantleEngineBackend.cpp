// The in-process download engine (Vantle.dll) behind the dispatcher's downloader seam.

#include <objbase.h>

#include <cstdlib>

#include "transfer/DownloaderBackend.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace Download {

namespace {

class CEngineBackend : public IDownloaderBackend {
 public:
  CEngineBackend(HINSTANCE library, IVantleEngine* engine) : library_(library), engine_(engine) {}
  ~CEngineBackend() override {
    engine_->Shutdown();
    engine_->Release();
    typedef void(WINAPI * ReleaseFn)();
    auto release = reinterpret_cast<ReleaseFn>(reinterpret_cast<void*>(GetProcAddress(library_, "ReleaseCommLib")));
    if (release) release();
    CoFreeLibrary(library_);
  }
  bool InProcess() const override { return true; }
  bool AddTask(const DownloadRequest& request, uint32_t* handle) override {
    return SUCCEEDED(engine_->AddTask(reinterpret_cast<const uint8_t*>(&request), sizeof(request), handle));
  }
  bool StartTask(const std::string& url) override { return SUCCEEDED(engine_->StartTask(url.c_str())); }
  bool RemoveTask(const std::string& url) override { return SUCCEEDED(engine_->RemoveTask(url.c_str())); }
  bool SetProxy(const ProxyBlock& block) override {
    return SUCCEEDED(engine_->SetProxy(reinterpret_cast<const uint8_t*>(&block), sizeof(block)));
  }
  bool SetSpeedLimit(int limit) override { return SUCCEEDED(engine_->SetSpeedLimit(limit)); }
  bool SetSecondSetting(int value) override { return SUCCEEDED(engine_->SetIntSetting(0, value)); }
  bool SetSpeedMode(int mode) override { return SUCCEEDED(engine_->SetSpeedMode(static_cast<uint8_t>(mode))); }

 private:
  HINSTANCE library_;
  IVantleEngine* engine_;
};

}  // namespace

std::unique_ptr<IDownloaderBackend> LoadVantleEngine(Ferrow::DlCallBack* events, const std::wstring& enginePath) {
  std::wstring path = enginePath;
  HINSTANCE library = CoLoadLibrary(&path[0], FALSE);
  if (!library) {
    TransferTrace("LoadVantleEngine: the engine library could not be loaded (%lu)", GetLastError());
    return nullptr;
  }
  typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, LPVOID*);
  auto getClassObject =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  IVantleEngine* engine = nullptr;
  if (getClassObject &&
      SUCCEEDED(getClassObject(kClsidVantleEngine, IID_IClassFactory, reinterpret_cast<void**>(&factory))) &&
      factory) {
    factory->CreateInstance(nullptr, kIidVantleEngine, reinterpret_cast<void**>(&engine));
    factory->Release();
  }
  if (!engine) {
    CoFreeLibrary(library);
    return nullptr;
  }
  int firstDraw = rand();
  int secondDraw = rand();
  StartupBlock startup;
  FillStartupBlock(events, firstDraw, secondDraw, &startup);
  SettingsBlock settings;
  FillSettingsBlock(&settings);
  if (FAILED(engine->Startup(reinterpret_cast<const uint8_t*>(&startup), sizeof(startup))) ||
      FAILED(engine->SetSettings(reinterpret_cast<const uint8_t*>(&settings), sizeof(settings)))) {
    engine->Shutdown();
    engine->Release();
    CoFreeLibrary(library);
    return nullptr;
  }
  return std::make_unique<CEngineBackend>(library, engine);
}

}  // namespace Download
}  // namespace DiskTransfer
