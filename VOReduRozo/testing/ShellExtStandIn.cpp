// Stand-in for the 32-bit shell extension "LumoShellExt.dll" in the installer's tests: each
// registration entry point appends its name to the process's environment variable
// LUMO_TEST_SHELLEXT_CALLS, which the test reads back.
#include <windows.h>

#include <string>

namespace {

HRESULT Record(const wchar_t* call) {
  wchar_t calls[512] = {};
  GetEnvironmentVariableW(L"LUMO_TEST_SHELLEXT_CALLS", calls, 512);
  const std::wstring updated = std::wstring(calls) + call + L";";
  SetEnvironmentVariableW(L"LUMO_TEST_SHELLEXT_CALLS", updated.c_str());
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() { return Record(L"register"); }
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() { return Record(L"unregister"); }
