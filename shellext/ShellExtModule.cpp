#include "shellext/ShellExtModule.h"

#include "Util/CriticalSectionLock.h"
#include "shellext/ShellExtClassFactory.h"
#include "shellext/ShellExtLog.h"
#include "shellext/ShellHostProcess.h"

namespace shellext {

namespace {

// An address inside this module, to name it when it pins itself.
void PinnedMarker() {}

}  // namespace

CShellExtModule::CShellExtModule(const ShellLinkNames& names, CShellNotifier::NotifyFunction notify)
    : state_(std::move(notify)), link_window_(state_, names) {
  InitializeCriticalSection(&start_lock_);
}

CShellExtModule::~CShellExtModule() {
  StopLinkThreads();
  state_.registry().DestroyAllShellObjects();
  DeleteCriticalSection(&start_lock_);
}

HRESULT CShellExtModule::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Enter DllGetClassObject! rclsid=%s", FormatGuidForLog(clsid).c_str());
  StartLinkThreads();
  return GetShellExtClassObject(state_, clsid, riid, out);
}

void CShellExtModule::StartLinkThreads() {
  CCriticalSectionLock hold(&start_lock_);
  if (link_window_.started()) return;
  if (!pinned_) {
    // The threads run this module's code for as long as the process lives; a host that frees
    // the DLL (a short-lived one after CoUninitialize) must not unmap it under them.
    HMODULE self = nullptr;
    pinned_ = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                 reinterpret_cast<LPCWSTR>(&PinnedMarker), &self) != FALSE;
    // Logging is set up by its first line, which must not happen in DllMain: here it is safe.
    LogAllowedHostPaths();
    if (!pinned_) LogPrintfW(kLogSourceShellExt, kLogModule, L"Pinning the module failed: %d", int(GetLastError()));
  }
  link_window_.Start();
  state_.notifier().Start();
}

void CShellExtModule::StopLinkThreads() {
  CCriticalSectionLock hold(&start_lock_);
  if (!link_window_.started() && !state_.notifier().started()) return;
  link_window_.Stop();
  state_.notifier().Stop();
  LogPrintfW(kLogSourceShellExt, kLogModule, L"LumoShellWnd WM_DESTROY OK.");
}

}  // namespace shellext
