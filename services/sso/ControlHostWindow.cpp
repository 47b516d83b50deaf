/*
 * Implements the host window. Its procedure owns the control pointer kept in GWLP_USERDATA:
 * WM_CREATE treats non-empty window text as a ProgID and creates the control, and WM_DESTROY
 * clears the slot and releases the control. CreateControlHostWindow asks RegisterModuleWindowClass
 * for the class before each creation. GetHostedControl and AttachControlToHost check the class
 * name before reading the slot, so a foreign window's user data is never taken for a control.
 */
#include "services/sso/ControlHostWindow.h"

#include <objbase.h>

#include "Util/ThisModule.h"
#include "Util/WindowClass.h"

namespace KTSSO {

const wchar_t kControlHostClassName[] = L"LumoControlHost";

namespace {

const DWORD kHostStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

IUnknown* HeldControl(HWND host) { return reinterpret_cast<IUnknown*>(GetWindowLongPtrW(host, GWLP_USERDATA)); }

// The control of a ProgID, made in-process; null when the ProgID is unknown or creation fails.
IUnknown* CreateControlFromProgId(const wchar_t* prog_id) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(prog_id, &clsid))) return nullptr;
  IUnknown* control = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control))))
    return nullptr;
  return control;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      if (create->lpszName && create->lpszName[0] != L'\0') {
        IUnknown* control = CreateControlFromProgId(create->lpszName);
        // Returning -1 makes CreateWindowExW return null, so no host exists without the control it
        // named.
        if (!control) return -1;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
      }
      return 0;
    }
    case WM_DESTROY:
      if (IUnknown* control = HeldControl(window)) {
        // The slot is cleared first so no later message reads a released pointer.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        control->Release();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool IsHostWindow(HWND window) {
  wchar_t name[64] = {};
  return window && GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, kControlHostClassName) == 0;
}

}  // namespace

HWND CreateControlHostWindow(HWND parent, const wchar_t* prog_id) {
  if (!RegisterModuleWindowClass(kControlHostClassName, HostWindowProc)) return nullptr;
  return CreateWindowExW(0, kControlHostClassName, prog_id ? prog_id : L"", kHostStyle, 0, 0, 0, 0, parent, nullptr,
                         ThisModule(), nullptr);
}

HRESULT GetHostedControl(HWND host, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsHostWindow(host)) return E_INVALIDARG;
  IUnknown* control = HeldControl(host);
  if (!control) return E_NOINTERFACE;
  return control->QueryInterface(iid, out);
}

HRESULT AttachControlToHost(HWND host, IUnknown* control) {
  if (!IsHostWindow(host) || !control) return E_INVALIDARG;
  // A held control is refused rather than overwritten, which would lose its reference.
  if (HeldControl(host)) return E_FAIL;
  // This reference is the one WM_DESTROY releases.
  control->AddRef();
  SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
  return S_OK;
}

}  // namespace KTSSO
