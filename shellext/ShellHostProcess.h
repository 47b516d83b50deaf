#pragma once

#include <string>
#include <vector>

// Which processes the extension agrees to live in: Explorer, the two system programs that load
// shell extensions to register or check them (regsvr32, verclsid) and Lumo. Anything else that
// tries to load it (a file dialog in some other program, say) is refused at process attach, so
// the link window and its threads never run there. Any thread; no state.
namespace shellext {

// The full paths of explorer.exe, regsvr32.exe and verclsid.exe under %SystemRoot%.
std::vector<std::wstring> AllowedSystemHostPaths();

// True when `process_path` equals one of `allowed_paths` (ignoring case) or its file name is
// "Lumo.exe" (ignoring case): a folder or a program that merely has the name in its path is not.
bool IsAllowedHostPath(const std::wstring& process_path, const std::vector<std::wstring>& allowed_paths);

// The check for the calling process (its own executable path). Logs nothing: it runs in
// DllMain, under the loader lock, where setting logging up (window look-ups, a cross-thread
// ShowWindow, registry reads) must not happen.
bool IsAllowedHostProcess();
// Logs the three system paths (the module's first class-object request, outside DllMain).
void LogAllowedHostPaths();

}  // namespace shellext
