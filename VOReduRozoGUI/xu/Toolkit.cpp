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
  static auto* factory = new CustomObjectFactory();
  return *factory;
}

int g_use_caption_in_win7 = 1;

}  // namespace

bool InitPlatformXUConfig() {
  const tessel::XmlNode* config = tessel::CoreCenter::GetPlatformTpc();
  if (!config) return false;
  BindGuiThread();
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  const tessel::XmlNode* xu_config = config->Child(L"xu");
  if (!xu_config) return true;
  Styles::SetDefaultFont(xu_config->AttributeOr(L"font-family", L""), _wtoi(xu_config->AttributeOr(L"font-size", L"0").c_str()));
  // The shared style classes (window classes and common text styles) are known before any
  // window is built.
  for (const auto& entry : xu_config->children) {
    if (entry->name != L"style-file") continue;
    std::wstring error;
    if (!ReadLayoutFile(entry->AttributeOr(L"path", L""), nullptr, &error)) return false;
  }
  return true;
}

void ShutdownToolkit() {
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

void SetCustomObjectFactory(CustomObjectFactory factory) { Factory() = std::move(factory); }

int ShowSystemMessageBox(Element* owner, const std::wstring& text, const std::wstring& caption, UINT style) {
  HWND window = owner ? owner->WindowHandle() : nullptr;
  return MessageBoxW(window ? GetAncestor(window, GA_ROOT) : nullptr, text.c_str(), caption.c_str(), style);
}

size_t LiveObjectCount() { return tessel::RefObject::LiveObjectCount(); }

}  // namespace xu
