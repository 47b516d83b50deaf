/*
 * Sets the toolkit up from the platform configuration and tears it down in a fixed order, and
 * makes objects on request by class name, by class identifier or through a program-supplied
 * factory for names it does not know. The identifier path only maps a small table onto class names
 * and then takes the name path. The look service is a small reference-counted COM-style object
 * whose one working slot repaints every open window. The message-box helper and the live-object
 * count pass straight through to the system and to the reference-counting base.
 */
#include "VOReduRozoGUI/xu/Toolkit.h"

#include <commctrl.h>

#include <vector>

#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/BubbleTip.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Layout.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Window.h"

namespace xu {

namespace {

CustomObjectFactory& Factory() {
  // Allocated once and never destroyed, so the factory can still be read or replaced during static
  // destruction. It starts empty until SetCustomObjectFactory is called.
  static auto* factory = new CustomObjectFactory();
  return *factory;
}

int g_use_caption_in_win7 = 1;

}  // namespace

bool InitPlatformXUConfig() {
  const tessel::XmlNode* config = tessel::CoreCenter::GetPlatformTpc();
  if (!config) return false;
  // The GUI thread is bound before anything else, so every later toolkit call is checked against
  // this thread.
  BindGuiThread();
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  const tessel::XmlNode* xu_config = config->Child(L"xu");
  // A configuration without an "<xu>" child is not an error: the default font and the style
  // classes simply stay as they were.
  if (!xu_config) return true;
  // A missing "font-size" reads as "0", and text that is not a number also gives 0 through _wtoi,
  // so the size passed on is 0 in both cases.
  Styles::SetDefaultFont(xu_config->AttributeOr(L"font-family", L""), _wtoi(xu_config->AttributeOr(L"font-size", L"0").c_str()));
  // The shared style classes (window classes and common text styles) are known before any
  // window is built.
  for (const auto& entry : xu_config->children) {
    if (entry->name != L"style-file") continue;
    std::wstring error;
    // The files are read in document order, and the first one that fails stops the loop with
    // false. Its error text is dropped, and the style files after it are never read.
    if (!ReadLayoutFile(entry->AttributeOr(L"path", L""), nullptr, &error)) return false;
  }
  return true;
}

void ShutdownToolkit() {
  // Windows end first (kEventEnd, then their element trees are destroyed), and only after that are
  // the shared layout cache, styles, pictures, fonts and imaging factory released.
  CloseAllWindows();
  ClearLayoutCache();
  Styles::Clear();
  ClearImageCache();
  ReleaseFonts();
  ReleaseImaging();
}

void SetUseWSCAPTIONInWin7(int use) { g_use_caption_in_win7 = use; }

HRESULT CreateObject(const std::wstring& class_name, Ref<tessel::RefObject>* out) {
  if (!out) return E_INVALIDARG;
  Kind kind;
  if (KindFromClassName(class_name, &kind)) {
    *out = CreateElement(kind).get();
    // A known element kind that CreateElement cannot make reports E_FAIL, not REGDB_E_CLASSNOTREG.
    return *out ? S_OK : E_FAIL;
  }
  if (class_name == L"ComboItem") {
    *out = ComboItem::Create().get();
  } else if (class_name == L"BubbleTip") {
    *out = BubbleTip::Create().get();
  } else if (class_name == L"Animation") {
    *out = Animation::Create().get();
  } else if (Factory() && Factory()(class_name, out) && *out) {
    return S_OK;
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  return S_OK;
}

const GUID CLSID_XUImage = {0xA280366E, 0xB916, 0x4930, {0x90, 0x27, 0x24, 0xD7, 0xF6, 0x01, 0x34, 0xF3}};
const GUID CLSID_XURadio = {0xA51E769A, 0xA00A, 0x4164, {0x93, 0xC4, 0xE4, 0x04, 0x2A, 0x97, 0xB3, 0xED}};
const GUID CLSID_XUAnimation = {0x87257417, 0x7F10, 0x4FDC, {0xA9, 0x40, 0xF8, 0x3A, 0x8A, 0xE0, 0x0C, 0xB5}};
const GUID CLSID_XUComboItem = {0x5A1B3A40, 0x1618, 0x42D7, {0x96, 0x09, 0xEE, 0x66, 0xDA, 0x0F, 0x09, 0x43}};
const GUID CLSID_XUItemImage = {0x40C0A0B4, 0x33E3, 0x4091, {0xAE, 0x36, 0x91, 0x8F, 0x9C, 0x09, 0xE3, 0x50}};

HRESULT CreateObject(const GUID& class_id, const GUID& interface_id, Ref<tessel::RefObject>* out) {
  if (!out) return E_INVALIDARG;
  // Both picture identifiers map to the same "Image" kind. A class identifier absent from this
  // table is never passed on to the custom factory.
  static const struct {
    const GUID* id;
    const wchar_t* name;
  } kClasses[] = {
      {&CLSID_XUImage, L"Image"},
      {&CLSID_XURadio, L"Radio"},
      {&CLSID_XUAnimation, L"Animation"},
      {&CLSID_XUComboItem, L"ComboItem"},
      {&CLSID_XUItemImage, L"Image"},
  };
  for (const auto& known : kClasses) {
    if (!IsEqualGUID(class_id, *known.id)) continue;
    // The only interfaces accepted are the class's own identifier and IUnknown. For example,
    // CLSID_XURadio asked for as IID_IUnknown goes on to CreateObject(L"Radio"), while any other
    // interface gives E_NOINTERFACE before anything is made.
    if (!IsEqualGUID(interface_id, class_id) && !IsEqualGUID(interface_id, IID_IUnknown)) return E_NOINTERFACE;
    return CreateObject(known.name, out);
  }
  return REGDB_E_CLASSNOTREG;
}

// Replaces any factory set earlier. Passing an empty function turns custom creation off again.
void SetCustomObjectFactory(CustomObjectFactory factory) { Factory() = std::move(factory); }

const GUID SID_XULookService = {0x6C1F3073, 0x19C0, 0x47F5, {0xAA, 0xC8, 0x8F, 0x30, 0x38, 0x1D, 0x1B, 0x73}};

namespace {

class LookService : public IXULookService {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The service identifier itself also serves as the interface identifier. AddRef runs only when
    // a pointer is actually handed out.
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, SID_XULookService)) return E_NOINTERFACE;
    *out = static_cast<IXULookService*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = InterlockedDecrement(&refs_);
    // The destructor is private, so the last Release is the only way the object gets deleted.
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
  }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyLook() override {
    RepaintAllWindows();
    return S_OK;
  }

 private:
  virtual ~LookService() = default;
  // The count starts at 1, so the reference that GetService returns is already counted and the
  // caller's Release frees the object.
  volatile LONG refs_ = 1;
};

}  // namespace

// The application name is ignored. Every successful call makes a fresh service object.
HRESULT GetService(const GUID& service_id, const std::wstring&, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(service_id, SID_XULookService)) return E_NOINTERFACE;
  *out = new LookService();
  return S_OK;
}

int ShowSystemMessageBox(Element* owner, const std::wstring& text, const std::wstring& caption, UINT style) {
  HWND window = owner ? owner->WindowHandle() : nullptr;
  // The box is owned by the owner's top-level window rather than by a child pane. A null owner, or
  // an owner without a window, gives a box that has no owner.
  return MessageBoxW(window ? GetAncestor(window, GA_ROOT) : nullptr, text.c_str(), caption.c_str(), style);
}

size_t LiveObjectCount() { return tessel::RefObject::LiveObjectCount(); }

}  // namespace xu
