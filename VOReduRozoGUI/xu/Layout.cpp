/*
 * Turns layout XML into element trees. LoadFile reads and parses a file once per folded name,
 * registers its style classes with Styles and indexes its named roots, and the parsed document
 * stays in a process-wide cache until ClearLayoutCache. RawCreateXUElementByXtml splits
 * "file|root", fetches the cached file, and has a LayoutBuilder build that root's subtree, writing
 * each attribute straight into the new element's fields, then resolve TabCtrl containers in
 * Finish. A window root is then realized as a Win32 window; any other root is appended to the
 * given parent. Failure messages go to one shared string that LastLayoutError returns.
 */
#include "VOReduRozoGUI/xu/Layout.h"

#include <map>
#include <memory>
#include <set>

#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/Package.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Progress.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/Window.h"

namespace xu {

namespace {

// Every element kind with its layout tag and its class name for CreateObject (menus and their
// items have no tag: they are made in code).
struct KindNames {
  // Null for kinds that only code creates, so KindFromTag skips them while KindFromClassName still
  // finds them.
  const wchar_t* tag;
  const wchar_t* class_name;
  Kind kind;
};

// Both lookups scan this array in order and return the first entry that matches.
const KindNames kKinds[] = {
    {L"window", L"Window", Kind::kWindow},
    {L"panel", L"Panel", Kind::kPanel},
    {L"flow", L"Flow", Kind::kFlow},
    {L"static", L"Static", Kind::kStatic},
    {L"link", L"Link", Kind::kLink},
    {L"image", L"Image", Kind::kImage},
    {L"button", L"Button", Kind::kButton},
    {L"edit", L"Edit", Kind::kEdit},
    {L"check", L"Check", Kind::kCheck},
    {L"radio", L"Radio", Kind::kRadio},
    {L"radiogroup", L"RadioGroup", Kind::kRadioGroup},
    {L"combo", L"Combo", Kind::kCombo},
    {L"tabctrl", L"TabCtrl", Kind::kTabCtrl},
    {L"tabbutton", L"TabButton", Kind::kTabButton},
    {L"progress", L"Progress", Kind::kProgress},
    {L"listview", L"ListView", Kind::kListView},
    {nullptr, L"PopupMenu", Kind::kPopupMenu},
    {nullptr, L"MenuItem", Kind::kMenuItem},
};

// One parsed layout file. roots points into the nodes owned by document, so it is valid only while
// document lives; root_order keeps document order for ReadLayoutFile because the map sorts by
// name.
struct LayoutFile {
  std::unique_ptr<tessel::XmlNode> document;
  std::map<std::wstring, const tessel::XmlNode*> roots;
  std::vector<std::wstring> root_order;
};

// Heap-allocated and never freed, so the cache outlives static destruction. Keyed by the folded
// file name, so spellings that FoldName maps to one key share one entry.
std::map<std::wstring, std::shared_ptr<LayoutFile>>& Cache() {
  static auto* cache = new std::map<std::wstring, std::shared_ptr<LayoutFile>>();
  return *cache;
}

// Message of the latest RawCreateXUElementByXtml failure; each call clears it first.
std::wstring& LastError() {
  static auto* error = new std::wstring();
  return *error;
}

// Accepts an optional leading '-' followed only by digits: "-40" gives -40, while "+5", "12px",
// "-" and "" are rejected. The 9-character cap keeps the accumulated value below 10^9, inside int.
bool ParseInt(const std::wstring& text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == L'-' ? 1 : 0;
  if (i == text.size()) return false;
  int result = 0;
  for (; i < text.size(); ++i) {
    if (!iswdigit(text[i])) return false;
    result = result * 10 + (text[i] - L'0');
  }
  *value = text[0] == L'-' ? -result : result;
  return true;
}

// Only the exact texts "0" and "1"; "true" or "yes" fail, and Apply then reports the attribute as
// not accepted.
bool ParseFlag(const std::wstring& text, bool* value) {
  if (text != L"0" && text != L"1") return false;
  *value = text == L"1";
  return true;
}

// A cache hit returns the stored file without registering its styles again. Otherwise the file is
// read, parsed and validated; any failure writes a message with the file name (and line where
// known) into error and caches nothing, so a later call tries again.
std::shared_ptr<LayoutFile> LoadFile(const std::wstring& qualified_file, std::wstring* error) {
  const std::wstring key = tessel::ResourcePackage::FoldName(qualified_file);
  const auto cached = Cache().find(key);
  if (cached != Cache().end()) return cached->second;
  std::vector<uint8_t> bytes;
  if (!tessel::FS::ReadFile(qualified_file, &bytes)) {
    *error = qualified_file + L": cannot be read";
    return nullptr;
  }
  auto file = std::make_shared<LayoutFile>();
  std::wstring why;
  file->document = tessel::ParseXml(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &why);
  if (!file->document) {
    *error = qualified_file + L": " + why;
    return nullptr;
  }
  if (file->document->name != L"layout") {
    *error = qualified_file + L": the root element is not <layout>";
    return nullptr;
  }
  std::map<std::wstring, std::map<std::wstring, std::wstring>> styles;
  // Every top-level child needs a name: a <style> becomes a style class, anything else a root.
  // Root tags are not checked here; Build rejects an unknown one only when that root is built.
  for (const auto& node : file->document->children) {
    const std::wstring name = node->AttributeOr(L"name", L"");
    const std::wstring where = qualified_file + L" line " + std::to_wstring(node->line) + L": ";
    if (name.empty()) {
      *error = where + L"<" + node->name + L"> has no name";
      return nullptr;
    }
    if (node->name == L"style") {
      std::map<std::wstring, std::wstring> keys;
      for (const auto& attribute : node->attributes) {
        if (attribute.first == L"name") continue;
        // Every other attribute of a style must be a look key, or the whole file is rejected.
        if (!IsLookKey(attribute.first)) {
          *error = where + L"style " + name + L" has an unknown key " + attribute.first;
          return nullptr;
        }
        keys[attribute.first] = attribute.second;
      }
      // A later style with the same name replaces the earlier one within this file.
      styles[name] = keys;
      continue;
    }
    // Roots must be unique within a file, while styles may repeat.
    if (file->roots.count(name)) {
      *error = where + L"root " + name + L" is declared twice";
      return nullptr;
    }
    file->roots[name] = node.get();
    file->root_order.push_back(name);
  }
  // Styles are registered only after the whole file has validated, so a rejected file defines none
  // of them.
  for (const auto& style : styles) Styles::Define(style.first, style.second);
  Cache()[key] = file;
  return file;
}

}  // namespace

// Builds elements from layout nodes. A friend of Element: it sets fields before any Win32
// window exists.
class LayoutBuilder {
 public:
  // file prefixes error messages; context is the string-bundle namespace for "@KEY" texts.
  LayoutBuilder(const std::wstring& file, const std::wstring& context) : file_(file), context_(context) {}

  // Creates the element for the node's tag, applies its attributes in document order, then builds
  // and appends each child depth-first. Any failure below makes the whole call return null, with
  // the first message kept in error().
  Ref<Element> Build(const tessel::XmlNode& node) {
    Kind kind;
    if (!KindFromTag(node.name, &kind)) return Fail(node, L"unknown element <" + node.name + L">");
    Ref<Element> element = CreateElement(kind);
    for (const auto& attribute : node.attributes) {
      if (!Apply(element.get(), attribute.first, attribute.second)) {
        return Fail(node, L"attribute " + attribute.first + L"=\"" + attribute.second + L"\" of <" + node.name +
                              L"> is not accepted");
      }
    }
    for (const auto& child_node : node.children) {
      // Checked before recursing, so a nested window fails even under a root that is not a window.
      if (child_node->name == L"window") return Fail(*child_node, L"a window cannot sit inside another element");
      Ref<Element> child = Build(*child_node);
      if (!child) return nullptr;
      element->AppendChild(child.get());
    }
    return element;
  }

  // Connects what names other elements, once the whole tree exists.
  bool Finish(Element* root) {
    // The root itself may be the named container; otherwise it is searched for in the root's tree.
    // Because this runs after Build, container="Pages" resolves even when Pages comes after the
    // tabctrl.
    for (const auto& pending : containers_) {
      Element* container = root->name_ == pending.second ? root : root->Find(pending.second);
      if (!container) {
        error_ = file_ + L": container " + pending.second + L" of " + pending.first->Name() + L" is missing";
        return false;
      }
      pending.first->SetContainer(container);
    }
    return true;
  }

  const std::wstring& error() const { return error_; }

  // Realized with no parent handle; ownership is given separately through SetOwnerElement.
  static void RealizeWindow(Window* window) { window->Realize(nullptr); }
  // Tears down a tree that was built but could not be finished.
  static void Discard(Element* root) { root->DestroyTree(); }

 private:
  // Keeps only the first message, so the innermost error is not overwritten as the recursion
  // unwinds.
  Ref<Element> Fail(const tessel::XmlNode& node, const std::wstring& what) {
    if (error_.empty()) error_ = file_ + L" line " + std::to_wstring(node.line) + L": " + what;
    return nullptr;
  }

  // With context "lt", "@TITLE" becomes the bundle text of "lt:TITLE"; a lone "@", text not
  // starting with '@', or a key the bundle lacks is returned unchanged.
  std::wstring ResolveText(const std::wstring& text) const {
    if (text.size() < 2 || text[0] != L'@') return text;
    const std::wstring key = context_ + L":" + text.substr(1);
    return tessel::WNStringBundle::Has(key) ? tessel::WNStringBundle::LoadStringW(key) : text;
  }

  // Handles the attributes every kind takes and returns false for a value or name it rejects;
  // names it does not know go on to ApplyKindAttribute.
  bool Apply(Element* element, const std::wstring& name, const std::wstring& value) {
    int number = 0;
    bool flag = false;
    if (name == L"name") {
      element->name_ = value;
    } else if (name == L"x" || name == L"y" || name == L"w" || name == L"h") {
      if (!ParseInt(value, &number)) return false;
      (name == L"x" ? element->x_ : name == L"y" ? element->y_ : name == L"w" ? element->width_ : element->height_) = number;
    } else if (name == L"text") {
      element->text_ = ResolveText(value);
    } else if (name == L"visible") {
      if (!ParseFlag(value, &flag)) return false;
      element->visible_ = flag;
    } else if (name == L"enabled") {
      if (!ParseFlag(value, &flag)) return false;
      element->enabled_ = flag;
    } else if (name == L"style") {
      element->style_ = value;
    } else if (name == L"src") {
      element->SetImage(value);
    } else if (name == L"align") {
      // align is kept both as a look key and in align_.
      element->look_[name] = value;
      element->align_ = value;
    } else if (IsLookKey(name)) {
      element->look_[name] = value;
    } else if (name == L"layout") {
      if (value != L"absolute" && value != L"horizontal" && value != L"vertical") return false;
      element->layout_mode_ = value;
    } else if (name.compare(0, 7, L"margin-") == 0) {
      if (!ParseInt(value, &number)) return false;
      const std::wstring side = name.substr(7);
      if (side == L"left") element->margins_.left = number;
      else if (side == L"top") element->margins_.top = number;
      else if (side == L"right") element->margins_.right = number;
      else if (side == L"bottom") element->margins_.bottom = number;
      else return false;
    } else {
      return ApplyKindAttribute(element, name, value);
    }
    return true;
  }

  // The first dynamic_cast that succeeds decides which names are accepted; an element matching
  // none of these classes, such as a panel, rejects every remaining name.
  bool ApplyKindAttribute(Element* element, const std::wstring& name, const std::wstring& value) {
    int number = 0;
    bool flag = false;
    if (auto* button = dynamic_cast<Button*>(element)) {
      if (!ParseFlag(value, &flag)) return false;
      if (name == L"default") button->default_ = flag;
      else if (name == L"flat") button->flat_ = flag;
      else return false;
      return true;
    }
    if (auto* edit = dynamic_cast<Edit*>(element)) {
      if (!ParseFlag(value, &flag)) return false;
      if (name == L"password") edit->password_ = flag;
      else if (name == L"readonly") edit->read_only_ = flag;
      else return false;
      return true;
    }
    if (auto* check = dynamic_cast<CheckButton*>(element)) {
      if (name != L"checked" || !ParseFlag(value, &flag)) return false;
      check->checked_ = flag;
      return true;
    }
    if (auto* combo = dynamic_cast<Combo*>(element)) {
      if (name == L"editable" && ParseFlag(value, &flag)) combo->editable_ = flag;
      else if (name == L"item-height" && ParseInt(value, &number) && number > 0) combo->item_height_ = number;
      else return false;
      return true;
    }
    if (auto* tab = dynamic_cast<TabButton*>(element)) {
      if (name != L"page") return false;
      tab->page_ = value;
      return true;
    }
    if (auto* control = dynamic_cast<TabCtrl*>(element)) {
      if (name != L"container") return false;
      // Only recorded here, because the container may be declared later in the tree; Finish
      // resolves it.
      containers_.emplace_back(control, value);
      return true;
    }
    if (auto* progress = dynamic_cast<Progress*>(element)) {
      // The value is parsed before the name is checked, so min, max and value all need integers.
      if (!ParseInt(value, &number)) return false;
      if (name == L"min") progress->minimum_ = number;
      else if (name == L"max") progress->maximum_ = number;
      else if (name == L"value") progress->value_ = number;
      else return false;
      return true;
    }
    if (auto* list = dynamic_cast<ListView*>(element)) {
      if (name != L"item") return false;
      list->item_layout_ = value;
      return true;
    }
    return false;
  }

  std::wstring file_;
  std::wstring context_;
  std::wstring error_;
  // TabCtrls paired with their container names, in build order, for Finish.
  std::vector<std::pair<TabCtrl*, std::wstring>> containers_;
};

bool KindFromTag(const std::wstring& tag, Kind* kind) {
  for (const KindNames& entry : kKinds) {
    if (entry.tag && tag == entry.tag) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

bool KindFromClassName(const std::wstring& class_name, Kind* kind) {
  for (const KindNames& entry : kKinds) {
    if (class_name == entry.class_name) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

// Kinds without a class of their own (panel, flow, static, link, image) go to CreatePlainElement.
Ref<Element> CreateElement(Kind kind) {
  switch (kind) {
    case Kind::kWindow: return Window::Create();
    case Kind::kButton: return Button::Create();
    case Kind::kEdit: return Edit::Create();
    case Kind::kCheck: return CheckButton::Create();
    case Kind::kRadio: return Radio::Create();
    case Kind::kRadioGroup: return RadioGroup::Create();
    case Kind::kCombo: return Combo::Create();
    case Kind::kTabCtrl: return TabCtrl::Create();
    case Kind::kTabButton: return TabButton::Create();
    case Kind::kProgress: return Progress::Create();
    case Kind::kListView: return ListView::Create();
    case Kind::kPopupMenu: return PopupMenu::Create();
    case Kind::kMenuItem: return MenuItem::Create();
    default: return CreatePlainElement(kind);
  }
}

// Goes through the cache, so styles are registered on the first load only; roots and error may be
// null.
bool ReadLayoutFile(const std::wstring& qualified_file, std::vector<std::wstring>* roots, std::wstring* error) {
  std::wstring why;
  std::shared_ptr<LayoutFile> file = LoadFile(qualified_file, &why);
  if (!file) {
    if (error) *error = why;
    return false;
  }
  if (roots) *roots = file->root_order;
  return true;
}

// Later calls parse the files again and register their styles again.
void ClearLayoutCache() { Cache().clear(); }

std::wstring LastLayoutError() { return LastError(); }

HRESULT RawCreateXUElementByXtml(const std::wstring& layout_name, Ref<Element>* out, Element* parent,
                                 const std::wstring& context) {
  CheckGuiThread();
  LastError().clear();
  // The name splits at its first '|' into a non-empty file and root: "a|b" passes, while "a", "|b"
  // and "a|" give E_INVALIDARG.
  const size_t bar = layout_name.find(L'|');
  if (!out || bar == std::wstring::npos || bar == 0 || bar + 1 >= layout_name.size()) {
    LastError() = L"malformed layout name: " + layout_name;
    return E_INVALIDARG;
  }
  const std::wstring file_name = layout_name.substr(0, bar);
  const std::wstring root_name = layout_name.substr(bar + 1);
  std::wstring error;
  std::shared_ptr<LayoutFile> file = LoadFile(file_name, &error);
  if (!file) {
    LastError() = error;
    return E_FAIL;
  }
  const auto root_node = file->roots.find(root_name);
  if (root_node == file->roots.end()) {
    LastError() = file_name + L": no root named " + root_name;
    return E_FAIL;
  }
  // Precedence: the context argument, then the platform core's default layout context, then
  // "platform".
  std::wstring namespace_name = context;
  if (namespace_name.empty()) {
    if (Ref<tessel::CPlatformCore> core = tessel::CoreCenter::GetPlatformCore()) namespace_name = core->GetDefaultLayoutContext();
  }
  if (namespace_name.empty()) namespace_name = L"platform";
  LayoutBuilder builder(file_name, namespace_name);
  Ref<Element> root = builder.Build(*root_node->second);
  // A failed build or an unresolved container discards the partial tree, and out is left
  // unchanged.
  if (!root || !builder.Finish(root.get())) {
    LastError() = builder.error();
    if (root) LayoutBuilder::Discard(root.get());
    return E_FAIL;
  }
  if (root->kind() == Kind::kWindow) {
    auto* window = static_cast<Window*>(root.get());
    // The owner element is assigned before Realize creates the Win32 window.
    window->SetOwnerElement(parent);
    LayoutBuilder::RealizeWindow(window);
    if (!window->OwnHandle()) {
      LastError() = layout_name + L": the window could not be created";
      return E_FAIL;
    }
  } else if (parent && !parent->AppendChild(root.get())) {
    LastError() = layout_name + L": cannot join its parent";
    return E_FAIL;
  }
  *out = root;
  return S_OK;
}

}  // namespace xu
