/*
 * Registers the external upload engine's COM server only when its class cannot already be created.
 * It first probes with CoCreateInstance. If that fails, it loads WNDOVActiveX.dll from the program
 * folder and calls the DLL's exported DllRegisterServer, logging each outcome.
 */
#include "VOReduRozo/engine/UploadEngineRegistration.h"

#include <windows.h>

#include "Util/CoreLog.h"
#include "transfer/DovEngineInterfaces.h"

namespace {

bool UploadEngineClassExists() {
  IUnknown* engine = nullptr;
  const HRESULT hr = CoCreateInstance(DiskTransfer::kClsidDovUploadEngine, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IUnknown, reinterpret_cast<void**>(&engine));
  // The probe's instance is released at once; only whether creation succeeded matters.
  if (FAILED(hr) || !engine) return false;
  engine->Release();
  return true;
}

}  // namespace

bool EnsureUploadEngineRegistered(const std::wstring& program_folder) {
  if (UploadEngineClassExists()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"DOV 上传组件已经注册");
    return true;
  }
  const std::wstring path = program_folder + L"WNDOVActiveX.dll";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"注册%s 文件的时候，发生错误：该文件不存在！", path.c_str());
    return false;
  }
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the loader resolve the DLL's dependencies starting from
  // the DLL's own folder.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"LoadLibrary Error : %s %d", path.c_str(),
               static_cast<int>(GetLastError()));
    return false;
  }
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  auto registerServer =
      reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  bool registered = false;
  if (!registerServer) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"GetProcAddress : DllRegisterServer");
  } else {
    registered = SUCCEEDED(registerServer());
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, registered ? L"DOV 组件注册成功" : L"DOV 组件注册失败");
  }
  // The library is freed whether or not the export was found. The result reflects only what
  // DllRegisterServer returned.
  FreeLibrary(module);
  return registered;
}
