#pragma once

#include <windows.h>

#include <map>
#include <string>

// Answers "framework/LoadPlugin": loads a plug-in library by its full path inside the install
// folder, never through the DLL search order (a library of that name planted in the current
// folder or on PATH is never picked up). GUI thread.
class CPluginLoader {
 public:
  typedef HMODULE (*LoadLibraryFn)(const wchar_t* full_path);
  typedef void (*FreeLibraryFn)(HMODULE module);

  // `install_dir` must be an absolute folder; the default functions are the system's.
  explicit CPluginLoader(std::wstring install_dir, LoadLibraryFn load = &LoadByFullPath,
                         FreeLibraryFn free = &FreeByHandle);
  ~CPluginLoader() = default;  // loaded plug-ins stay: their entries point into them
  CPluginLoader(const CPluginLoader&) = delete;
  CPluginLoader& operator=(const CPluginLoader&) = delete;

  // The plug-in's module, loading it on first use; null for a name that is not a plain file
  // name, a relative install folder or a failed load.
  HMODULE Load(const wchar_t* name);
  // Frees the library when it agrees (DllCanUnloadNow answers S_OK); true when it went.
  bool Unload(const wchar_t* name);
  bool IsLoaded(const wchar_t* name) const;

  // A name without folders, drive, wildcards or control characters.
  static bool IsPlainFileName(const wchar_t* name);
  static bool IsAbsoluteFolder(const std::wstring& folder);
  // The folder and the name joined with one backslash.
  static std::wstring JoinPath(const std::wstring& folder, const wchar_t* name);

  // Service handler of "framework/LoadPlugin" (context: the loader, param: the plug-in name):
  // 0 when loaded, -1 otherwise.
  static int LoadPluginService(void* context, void* param);

  static HMODULE LoadByFullPath(const wchar_t* full_path);
  static void FreeByHandle(HMODULE module);
  // Asks the library's DllCanUnloadNow: true when it answers S_OK, and for no library at all.
  static bool LibraryAgreesToUnload(HMODULE module);

 private:
  static std::wstring Key(const wchar_t* name);

  std::wstring install_dir_;
  LoadLibraryFn load_;
  FreeLibraryFn free_;
  std::map<std::wstring, HMODULE> loaded_;  // by upper-cased name
};
