#include "shellext/ShellExtModule.h"

#include "Util/CriticalSectionLock.h"
#include "shellext/ShellExtClassFactory.h"
#include "shellext/ShellExtLog.h"

namespace shellext {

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
