#pragma once

#include <windows.h>
#include <ocidl.h>

#include "Util/ComObject.h"
#include "plugin/PluginImplBase.h"
#include "plugin/PluginInterfaces.h"

// LumoJump's one COM class, the plug-in the suite's host application loads: activated with a
// non-zero flag (IPlugin slot 9) it starts Lumo from the plug-in's own folder, tells the host
// it is done and answers 0x8004000A, the code the host expects of a plug-in that handed over.
// Its other slots answer as the host requires.
//
// Threads: the host's thread (apartment model). Made through utils::TComObject.
extern const CLSID CLSID_CZOZeduVuroVizaImpl;  // {04E0FED5-6CE0-4255-8D9C-13B8590A53FF}

// Slot 9's answer after a start, whether or not Lumo could be started.
inline constexpr HRESULT kPluginHandedOver = HRESULT(0x8004000AL);

class CCZOZeduVuroVizaImpl : public utils::CComRootBase,
                             public CPluginImplBase,
                             public TPluginDispatch<IPluginList, &IID_IPluginList>,
                             public TPluginClassInfo<&CLSID_CZOZeduVuroVizaImpl> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  // IPlugin (slots 7 and 17 come from CPluginImplBase).
  STDMETHODIMP Slot08() override;
  STDMETHODIMP Slot09(LONG flag, LONG argument) override;
  STDMETHODIMP Slot10(LONG argument) override;
  STDMETHODIMP Slot11() override;
  STDMETHODIMP Slot12(LONG argument, void** out) override;
  STDMETHODIMP Slot13(LONG* out) override;
  STDMETHODIMP Slot14(LONG* first, LONG* second) override;
  STDMETHODIMP Slot15(LONG argument) override;
  STDMETHODIMP Slot16(LONG first, LONG second) override;
  STDMETHODIMP Slot18() override;
  STDMETHODIMP Slot19(LONG first, LONG second) override;

  // IPluginList.
  STDMETHODIMP Slot07(LONG argument, IPlugin** plugin) override;

  using CPluginImplBase::Slot07;

 protected:
  CCZOZeduVuroVizaImpl() = default;
};

// The module whose folder holds Lumo.exe: the plug-in's own, stored by DllMain. Until then (a
// test linking the class directly) the module this code is linked into.
void SetPluginModule(HINSTANCE module);
HINSTANCE PluginModule();
