#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozoGUI/xu/Element.h"

// Puts a short tip balloon (style class "Lumo_BubbleTip") under `anchor` in `parent`'s window,
// pointing 22 pixels right of the anchor's left edge and 9 above its bottom edge (the
// caps-lock hint of a password field). Nothing is shown for an empty text, a missing element or
// a window without a handle. The tip belongs to the window and goes with it; a new tip replaces
// the window's earlier one.
//
// GUI thread only.
void ShowBubbleTip(xu::Element* parent, const std::wstring& text, xu::Element* anchor);

// The screen point a tip for `anchor` points at, as above, with the anchor's rectangle taken in
// the client area of `window`; false when the point cannot be turned into screen coordinates.
bool BubbleTipPoint(HWND window, xu::Element* anchor, POINT* point);
