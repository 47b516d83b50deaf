#pragma once

#include <windows.h>
#include <unknwn.h>

// A child window that holds one COM control, our own in place of the platform's ActiveX host
// window. Made with a ProgID as its window text, it creates that control (in-process) while the
// window is created, and the window's creation fails when the control cannot be made; made
// without text it starts empty and a control can be attached. The window keeps one reference
// to its control and releases it when it is destroyed. The control draws nothing of its own
// in it: the login control shows its notices as windows of its own.
//
// GUI thread: the window, the control and every call belong to the thread that made them, which
// has COM initialised (single-threaded apartment).
namespace KTSSO {

extern const wchar_t kControlHostClassName[];  // "LumoControlHost"

// A visible child of `parent` with an empty rectangle (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS |
// WS_CLIPCHILDREN). Null when the window cannot be made or, with a ProgID, its control cannot.
HWND CreateControlHostWindow(HWND parent, const wchar_t* prog_id);

// The hosted control asked for `iid`, with a reference for the caller. E_NOINTERFACE (and a null
// out) when the window holds no control or the control lacks the interface; E_INVALIDARG for a
// window that is not a host.
HRESULT GetHostedControl(HWND host, REFIID iid, void** out);

// Gives an empty host window its control (the window takes its own reference). E_INVALIDARG for
// a window that is not a host or no control; E_FAIL when the window already holds one.
HRESULT AttachControlToHost(HWND host, IUnknown* control);

}  // namespace KTSSO
