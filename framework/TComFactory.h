#pragma once

#include <windows.h>

#include <vector>

#include "framework/TComUnknown.h"

// The component factory of the in-process framework: object ids -> creator functions. The
// program registers one built-in entry (the TCore table, id 1); the IPC client adds its service
// object (id 3) through the framework service "framework/RegisterTCom"; plug-ins add their
// entries when they announce themselves ("framework/pluginLoaded") and lose them when unloaded
// ("framework/pluginUnload"). Any thread: the entry list is guarded by the factory's lock.

typedef HRESULT (*TComCreatorFn)(DWORD id, TCOMIUnknown** out);

// An entry as plug-ins hand it in. The factory keeps the pointer: the record must live until
// its plug-in is unloaded (plug-ins use static arrays).
struct TComFactoryEntry {
  DWORD id;
  DWORD reserved1;
  const wchar_t* plugin_name;  // the owning plug-in; null or empty for built-ins
  DWORD reserved2;
  TComCreatorFn creator;
};

// What a loaded plug-in announces: its name and its entries.
struct TComPluginDescriptor {
  const wchar_t* name;
  HRESULT (*get_entries)(const TComFactoryEntry** entries, DWORD* count);
};

// The platform's service manager and event hooks as the factory uses them (the IPC service
// registry implements this; tests use a double).
class ITComFactoryHost {
 public:
  typedef int (*Handler)(void* context, void* param);
  // Runs the handler registered for the service path with `param`; nothing when there is none.
  virtual void CallService(const wchar_t* path, void* param) = 0;
  // Registers a framework service; its id, 0 when already present.
  virtual DWORD RegisterFrameworkService(const wchar_t* path, Handler handler, void* context) = 0;
  // Adds a hook to the named event; a hook handle.
  virtual DWORD AddHook(const wchar_t* event, Handler handler, void* context) = 0;

 protected:
  ~ITComFactoryHost() = default;
};

class ITComFactory {
 public:
  // The entry for the id; when absent and a known plug-in provides the id, asks the framework
  // to load that plug-in and looks again. Null when still absent.
  virtual const TComFactoryEntry* GetEntry(DWORD id) = 0;

 protected:
  ~ITComFactory() = default;
};

class TComFactory : public ITComFactory {
 public:
  static const wchar_t kLoadPluginService[];     // "framework/LoadPlugin"
  static const wchar_t kRegisterTComService[];   // "framework/RegisterTCom"
  static const wchar_t kPluginLoadedEvent[];     // "framework/pluginLoaded"
  static const wchar_t kPluginUnloadEvent[];     // "framework/pluginUnload"

  // The process-wide factory, made on first use.
  static TComFactory& Instance();

  TComFactory();
  ~TComFactory();
  TComFactory(const TComFactory&) = delete;
  TComFactory& operator=(const TComFactory&) = delete;

  const TComFactoryEntry* GetEntry(DWORD id) override;
  const TComFactoryEntry* FindEntry(DWORD id);
  // 0 when appended; -1 for a null entry or an id already present (the first registration
  // wins). The check and the insertion happen under one lock.
  int AddEntry(const TComFactoryEntry* entry);
  // Adds the built-in TCore entry (id 1) once.
  void RegisterBuiltins();
  // Registers "framework/RegisterTCom" and hooks the plug-in loaded and unloaded events; the
  // host is also where GetEntry asks for "framework/LoadPlugin". The host must outlive the
  // factory's use of it.
  void Subscribe(ITComFactoryHost* host);
  // Adds every entry the plug-in announces (duplicates skipped). 0.
  int OnPluginLoaded(const TComPluginDescriptor* descriptor);
  // Drops the entries of the named plug-in (ignoring case) and unregisters their ids from the
  // TCore table. 0.
  int OnPluginUnload(const wchar_t* plugin_name);
  // At exit: forgets every entry, deletes the built-in entry (the only one the factory made),
  // then uninitialises and releases the TCore table.
  void RemoveAllEntries();

 private:
  static int RegisterTComHandler(void* context, void* param);
  static int PluginLoadedHandler(void* context, void* param);
  static int PluginUnloadHandler(void* context, void* param);

  CRITICAL_SECTION lock_;
  std::vector<const TComFactoryEntry*> entries_;
  TComFactoryEntry* builtin_ = nullptr;
  ITComFactoryHost* host_ = nullptr;
};
