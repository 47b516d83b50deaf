#pragma once

#include <windows.h>

#include <deque>

#include "Util/ComObject.h"
#include "framework/FWServices.h"
#include "framework/FrameworkInterfaces.h"
#include "framework/TimerService.h"

// The framework object of hosted plug-ins. Single-threaded: created, called and released on the
// GUI thread, whose message pump delivers its timer.
class CFramework : public utils::CComRootBase,
                   public utils::TComDispatchStub<IFramework>,
                   public utils::CComProvideClassInfoStub,
                   public COrvikTimer {
 public:
  static const UINT kUnloadTimerId = 102;
  static const UINT kUnloadDelayMs = 100;

  CFramework() = default;
  static const utils::ComInterfaceEntry* InterfaceTable();
  void FinalRelease();

  HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetVersion(wchar_t* buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE RequestUnload(IUnknown* plugin) override;
  HRESULT STDMETHODCALLTYPE GetOwner(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE Notify(LONG first, LONG second) override;
  // Creates the services object once and subscribes it to bus message 204.
  HRESULT STDMETHODCALLTYPE Init() override;
  // Clears the plug-in registry, cancels the unload timer, empties the unload queue,
  // unsubscribes the services object and lets it go.
  HRESULT STDMETHODCALLTYPE Uninit() override;

  // Timer 102 works through the unload queue; other ids are ignored.
  void OnTimer(UINT id) override;

  size_t unload_queue_size() const { return unload_queue_.size(); }

 private:
  void ReleaseServices();
  void EmptyUnloadQueue();

  CFWServices* services_ = nullptr;  // one reference while set
  std::deque<IUnknown*> unload_queue_;  // one reference each
};

// A new framework object with one reference, asked for `iid`.
HRESULT CreateFramework(REFIID iid, void** out);

// Makes CFramework and CFWServices creatable in this process (CoCreateInstance with
// CLSCTX_INPROC_SERVER) until RevokeFrameworkClassObjects. COM is initialised on the thread.
HRESULT RegisterFrameworkClassObjects();
void RevokeFrameworkClassObjects();
