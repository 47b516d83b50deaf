#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "VOReduRozoGUI/tessel/RefObject.h"
#include "VOReduRozoGUI/xu/Element.h"

// The toolkit as a whole: its configuration at the platform's boot, object creation by class
// name, and its shut-down. GUI thread only.
namespace xu {

// Reads the "<xu>" part of the platform configuration (the default font face and size, and the
// layout files of the shared style classes, "<style-file path=...>"), binds the GUI thread and
// initialises the common controls the toolkit uses. False when the platform has no
// configuration or a style file cannot be read.
bool InitPlatformXUConfig();
// Closes the open windows, forgets parsed layouts, styles, pictures and fonts, and
// releases the imaging factory.
void ShutdownToolkit();

// Kept for the program's boot call; every window of this toolkit has a system caption.
void SetUseWSCAPTIONInWin7(int use);

// Objects by class name: the element kinds ("Panel", "Flow", "Static", "Link", "Image",
// "Button", "Edit", "Check", "Radio", "RadioGroup", "Combo", "TabCtrl", "TabButton", "Progress",
// "ListView", "Window", "PopupMenu", "MenuItem") and "ComboItem", "BubbleTip", "Animation".
// Other names go to the custom object factory. S_OK with the object; REGDB_E_CLASSNOTREG when
// nobody makes that class.
HRESULT CreateObject(const std::wstring& class_name, Ref<tessel::RefObject>* out);
// The program's factory for class names the toolkit does not know; answers TRUE when it made one.
using CustomObjectFactory = std::function<BOOL(const std::wstring& class_name, Ref<tessel::RefObject>* out)>;
void SetCustomObjectFactory(CustomObjectFactory factory);

// The toolkit's plain message box: the system's, over `owner`'s window (may be null).
int ShowSystemMessageBox(Element* owner, const std::wstring& text, const std::wstring& caption, UINT style);

// Elements alive now (every reference-counted object of the user interface counts).
size_t LiveObjectCount();

}  // namespace xu
