/*
 * Loads the module's own type library once per process, hands out type information from it, and
 * registers or unregisters that library. PluginTypeLibrary does the one-time load under a mutex
 * and caches the result in globals, including a failure. GetPluginTypeInfo serves the dispatch and
 * class-info templates from that cache.
 */
#include "plugin/PluginTypeLibrary.h"

#include <oleauto.h>

#include <mutex>

#include "plugin/CZOZeduVuroVizaImpl.h"

extern "C" const GUID LIBID_ZOZeduVuroVizaLib = {
    0x5CA3C9D0, 0x71A3, 0x43CC, {0xB3, 0x65, 0xAD, 0xF5, 0x6B, 0xA8, 0xA4, 0x8D}};

namespace {

std::mutex g_lock;
ITypeLib* g_library = nullptr;  // kept for the life of the process
bool g_tried = false;

ITypeLib* PluginTypeLibrary() {
  std::lock_guard<std::mutex> hold(g_lock);
  // g_tried makes a failed load final as well: later calls return null without trying again.
  if (!g_tried) {
    g_tried = true;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(PluginModule(), path, MAX_PATH);
    // A length of MAX_PATH means the path was cut, so no load is tried. REGKIND_NONE loads the
    // library without registering it.
    if (length != 0 && length < MAX_PATH && FAILED(LoadTypeLibEx(path, REGKIND_NONE, &g_library))) {
      g_library = nullptr;
    }
  }
  return g_library;
}

}  // namespace

HRESULT GetPluginTypeInfo(REFGUID guid, ITypeInfo** info) {
  *info = nullptr;
  ITypeLib* library = PluginTypeLibrary();
  return library ? library->GetTypeInfoOfGuid(guid, info) : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT RegisterPluginTypeLibrary(const wchar_t* module_path) {
  ITypeLib* library = nullptr;
  const HRESULT loaded = LoadTypeLibEx(module_path, REGKIND_NONE, &library);
  if (FAILED(loaded)) return loaded;
  const HRESULT registered = RegisterTypeLib(library, const_cast<wchar_t*>(module_path), nullptr);
  library->Release();
  return registered;
}

HRESULT UnregisterPluginTypeLibrary() {
#ifdef _WIN64
  constexpr SYSKIND kSystem = SYS_WIN64;
#else
  constexpr SYSKIND kSystem = SYS_WIN32;
#endif
  // The SYSKIND follows the build, so the entry removed is the one a module of this bitness
  // registered.
  return UnRegisterTypeLib(LIBID_ZOZeduVuroVizaLib, kPluginTypeLibMajor, kPluginTypeLibMinor, LANG_NEUTRAL, kSystem);
}
