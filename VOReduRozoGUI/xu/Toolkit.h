#pragma once

#include <windows.h>
#include <unknwn.h>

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
// The classes the program creates by identifier; each object answers for its class identifier as
// its interface: the image kind (a picture panel), the check or radio button, the animation,
// the combo box's list item and the image object a list item shows (also of the image kind).
extern const GUID CLSID_XUImage;      // {A280366E-B916-4930-9027-24D7F60134F3}
extern const GUID CLSID_XURadio;      // {A51E769A-A00A-4164-93C4-E4042A97B3ED}
extern const GUID CLSID_XUAnimation;  // {87257417-7F10-4FDC-A940-F83A8AE00CB5}
extern const GUID CLSID_XUComboItem;  // {5A1B3A40-1618-42D7-9609-EE66DA0F0943}
extern const GUID CLSID_XUItemImage;  // {40C0A0B4-33E3-4091-AE36-918F9C09E350}
// Objects by class and interface identifier: S_OK with the object; E_NOINTERFACE when the class
// does not answer for that interface (its own identifier and IUnknown's it does);
// REGDB_E_CLASSNOTREG for a class the toolkit does not make.
HRESULT CreateObject(const GUID& class_id, const GUID& interface_id, Ref<tessel::RefObject>* out);
// CreateObject by identifiers, as the class the caller expects; null when it failed.
template <class T>
Ref<T> CreateObjectAs(const GUID& class_id, const GUID& interface_id) {
  Ref<tessel::RefObject> object;
  if (FAILED(CreateObject(class_id, interface_id, &object))) return Ref<T>();
  return Ref<T>(dynamic_cast<T*>(object.get()));
}

// The toolkit's look service: a new look (the skin) is handed to it through its eleventh slot,
// and every open window repaints with it. Reference counted; GUI thread only.
extern const GUID SID_XULookService;  // {6C1F3073-19C0-47F5-AAC8-8F30381D1B73}
class IXULookService : public IUnknown {
 public:
  // Slots 3 to 9 answer E_NOTIMPL: what they do is nobody's business in this program.
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  // Slot 10, the eleventh: the windows take the look the style classes now hold.
  virtual HRESULT STDMETHODCALLTYPE ApplyLook() = 0;
};
// A service by identifier, for the application `name` (the platform's layout context): S_OK
// with a reference the caller releases; E_NOINTERFACE for an unknown service.
HRESULT GetService(const GUID& service_id, const std::wstring& name, IUnknown** out);

// The program's factory for class names the toolkit does not know; answers TRUE when it made one.
using CustomObjectFactory = std::function<BOOL(const std::wstring& class_name, Ref<tessel::RefObject>* out)>;
void SetCustomObjectFactory(CustomObjectFactory factory);

// The toolkit's plain message box: the system's, over `owner`'s window (may be null).
int ShowSystemMessageBox(Element* owner, const std::wstring& text, const std::wstring& caption, UINT style);

// Elements alive now (every reference-counted object of the user interface counts).
size_t LiveObjectCount();

}  // namespace xu
