#pragma once

#include <windows.h>

#include "VOReduRozoGUI/xu/Element.h"

// The toolkit's Win32 window classes and the bookkeeping that ties Win32 windows to elements.
// GUI thread only.
namespace xu {

// The window property that holds a toolkit window's element.
extern const wchar_t kElementProperty[];
extern const wchar_t kPaneClass[];    // painted panels, texts, links, pictures, tab buttons
extern const wchar_t kWindowClass[];  // top-level windows
extern const wchar_t kMenuClass[];    // popup menus

// Registers a class of this module once; true when it is registered.
bool RegisterClassOnce(const wchar_t* name, WNDPROC procedure, UINT class_style = 0);

// Kinds drawn by the toolkit's own painted class (not by a system control).
bool IsPaintedKind(Kind kind);

// System controls get an identifier per element: default buttons and owner-drawn combo boxes are
// found by it. AssignControlId before the control is created, ReleaseControlId when it goes.
UINT AssignControlId(Element* element);
void ReleaseControlId(UINT id);
Element* ElementOfControlId(UINT id);

}  // namespace xu
