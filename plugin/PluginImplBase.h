#pragma once

#include <windows.h>

#include "Util/ComObject.h"
#include "plugin/PluginInterfaces.h"
#include "plugin/PluginTypeLibrary.h"

// What every plug-in of the host shares: IPlugin's IDispatch part (over the module's type
// library; the host itself calls the vtable), the three things slot 7 hands over, and the call
// that tells the host a plug-in is done. Threads: the host's thread (the object lives in its
// apartment).
class CPluginImplBase : public TPluginDispatch<IPlugin, &IID_IPlugin> {
 public:
  // Slot 7: keeps the module, the host (a reference on the new one, the old one released) and
  // the value. S_OK.
  STDMETHODIMP Slot07(HINSTANCE module, IPluginHost* host, LONG value) override;
  // Slot 17: the host's slot 9 with this plug-in, through the host slot 7 gave; nothing
  // without one. S_OK.
  STDMETHODIMP Slot17() override;

  IPluginHost* host() const { return host_; }
  HINSTANCE host_module() const { return module_; }

 protected:
  CPluginImplBase() = default;
  ~CPluginImplBase();

  // Calls the host's slot 9 with this plug-in, when slot 7 gave a host.
  void NotifyHostDone();

 private:
  HINSTANCE module_ = nullptr;  // given by the host; not used to find the plug-in's folder
  IPluginHost* host_ = nullptr;
  LONG value_ = 0;              // kept, not read
};
