#pragma once

#include <windows.h>
#include <oaidl.h>

// The suite's host application's plug-in interfaces, declared from their slot tables. Both are
// dual interfaces derived from IDispatch; the host calls them through the vtable, slot by slot,
// and its slots carry no names here: each method is named by its slot number (0-6 are
// IUnknown's and IDispatch's). What the values mean lies with the host.

// IPlugin {136DF2FB-4C47-4F11-BE89-F760B74194C7}: what a plug-in offers the host.
struct IPluginHost;
extern "C" const IID IID_IPlugin;
struct IPlugin : public IDispatch {
  // The plug-in's module, the host object and a value the host passes along.
  STDMETHOD(Slot07)(HINSTANCE module, IPluginHost* host, LONG value) = 0;
  STDMETHOD(Slot08)() = 0;
  // Activation: `flag` 0 does nothing; otherwise the plug-in does its work.
  STDMETHOD(Slot09)(LONG flag, LONG argument) = 0;
  STDMETHOD(Slot10)(LONG argument) = 0;
  // Tells the host that the plug-in is done (the host's slot 9 with the plug-in).
  STDMETHOD(Slot11)() = 0;
  STDMETHOD(Slot12)(LONG argument, void** out) = 0;
  STDMETHOD(Slot13)(LONG* out) = 0;
  STDMETHOD(Slot14)(LONG* first, LONG* second) = 0;
  STDMETHOD(Slot15)(LONG argument) = 0;
  STDMETHOD(Slot16)(LONG first, LONG second) = 0;
  STDMETHOD(Slot17)() = 0;
  STDMETHOD(Slot18)() = 0;
  STDMETHOD(Slot19)(LONG first, LONG second) = 0;
};

// IPluginList {5B9D402A-10C5-422A-80E4-F3A4E9C6B82B}: the plug-ins an object holds.
extern "C" const IID IID_IPluginList;
struct IPluginList : public IDispatch {
  // The plug-in's IPlugin, with a reference for the caller.
  STDMETHOD(Slot07)(LONG argument, IPlugin** plugin) = 0;
};

// The host object a plug-in is given in IPlugin's slot 7. The plug-in only calls its slot 9
// (with the plug-in that is done); slots 7 and 8 are the host's own and never called here.
struct IPluginHost : public IDispatch {
  STDMETHOD(Slot07)() = 0;
  STDMETHOD(Slot08)() = 0;
  STDMETHOD(Slot09)(IPlugin* plugin) = 0;
};
