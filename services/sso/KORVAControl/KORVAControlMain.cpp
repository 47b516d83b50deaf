// KORVAControl.dll: our login control as an in-process COM server. Registration is for the
// machine (HKEY_LOCAL_MACHINE\Software\Classes, as the sign-on component's installer makes it):
// the ProgID "KORVAControl.KORVACtrl" and its class.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <string>

#include "Util/ComClassFactory.h"
#include "Util/RegistryValue.h"
#include "Util/ThisModule.h"
#include "services/sso/KORVAControl/KORVACtrl.h"
#include "services/sso/LoginControlInterfaces.h"

namespace {

// The class table pairs the control's class id with its class factory, and the null pair ends the
// list that DllGetClassObject searches.
const utils::ComClassEntry kClasses[] = {
    {&KTSSO::CLSID_KORVACtrl, &utils::ComGetClassFactoryOf<korva::CKORVACtrl>},
    {nullptr, nullptr},
};

std::wstring ClassIdText() {
  wchar_t text[64] = {};
  // 64 characters hold the braced GUID text (38 characters plus the terminator), which becomes the
  // key name under CLSID.
  StringFromGUID2(KTSSO::CLSID_KORVACtrl, text, 64);
  return text;
}

bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, value);
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return utils::ComGetClassObject(kClasses, clsid, iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return utils::ComModuleCanUnloadNow(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
  // GetModuleFileNameW returns MAX_PATH when the path was cut off, so that result is refused along
  // with 0, and no partial path is ever written as the server.
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  const std::wstring classes = L"Software\\Classes\\";
  const std::wstring clsid = ClassIdText();
  const std::wstring prog_id = KTSSO::kLoginControlProgId;
  // The && chain stops at the first failed write and leaves any keys written before it in place:
  // the ProgID with its class id, then the class key with its ProgID, module path and Apartment
  // threading model.
  const bool ok = SetValue(classes + prog_id, nullptr, L"KORVA login control") &&
                  SetValue(classes + prog_id + L"\\CLSID", nullptr, clsid) &&
                  SetValue(classes + L"CLSID\\" + clsid, nullptr, L"KORVA login control") &&
                  SetValue(classes + L"CLSID\\" + clsid + L"\\ProgID", nullptr, prog_id) &&
                  SetValue(classes + L"CLSID\\" + clsid + L"\\InprocServer32", nullptr, path) &&
                  SetValue(classes + L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  const std::wstring classes = L"Software\\Classes\\";
  // The results of both deletions are ignored, so unregistering returns S_OK even when the keys
  // were never there.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + KTSSO::kLoginControlProgId).c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L"CLSID\\" + ClassIdText()).c_str());
  return S_OK;
}
