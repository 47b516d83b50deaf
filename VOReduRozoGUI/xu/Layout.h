#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "VOReduRozoGUI/tessel/Xml.h"
#include "VOReduRozoGUI/xu/Element.h"

// Layout files: the element trees of windows, pages and list rows, read from a file system of
// the resource package. A file holds style classes and any number of named roots:
//
//   <layout>
//     <style name="Lumo_Window" bg="#FFF7F9FC"/>
//     <window name="LoginWnd" w="380" h="300" text="@LOGIN_CAPTION" style="Lumo_Window">
//       <button name="BtnLogin" x="20" y="240" w="100" h="30" text="@LOGIN_BUTTON" default="1"/>
//     </window>
//   </layout>
//
// Tags are the element kinds: window panel flow static link image button edit check radio
// radiogroup combo tabctrl tabbutton progress listview. Attributes every element takes: name,
// x y w h, text (a literal, or "@KEY" for the string-bundle text of "<context>:KEY"), visible,
// enabled, style, src (a picture), the look keys of Style.h, margin-left margin-top margin-right
// margin-bottom, layout (absolute, horizontal, vertical) and align. By kind: button default flat;
// edit password readonly; check and radio checked; combo editable item-height; tabbutton page;
// tabctrl container (the name of the element that holds its pages); progress min max value;
// listview item (the layout name of its rows). "flow" is a panel that stacks its children
// horizontally unless its layout says otherwise. Unknown tags and attributes are errors.
// Siblings follow the system's order for child windows: the earlier one is the first the Tab key
// reaches and, where siblings overlap, the one drawn on top.
// GUI thread only.
namespace xu {

// Builds the tree named "<file system>:<file>.xml|<root>". A window gets its (hidden) Win32
// window at once and `parent` as its owner element; any other root is appended to `parent`
// when one is given. `context` is the string-bundle namespace of "@KEY" texts (empty: the
// platform core's default, else "platform"). S_OK with the root in `out`; E_INVALIDARG for a
// malformed name or no out place; E_FAIL when the file cannot be read or parsed, the root is
// missing, or its tree is malformed (LastLayoutError says why).
HRESULT RawCreateXUElementByXtml(const std::wstring& layout_name, Ref<Element>* out, Element* parent,
                                 const std::wstring& context);
std::wstring LastLayoutError();

// Reads a layout file (registering its styles) and lists its roots' names in document order.
// False with `error` when it cannot be read or is not a well-formed layout.
bool ReadLayoutFile(const std::wstring& qualified_file, std::vector<std::wstring>* roots, std::wstring* error);
// Drops the parsed files (after the package changed).
void ClearLayoutCache();

// A new element of any kind (a window without its Win32 window yet).
Ref<Element> CreateElement(Kind kind);
// The kind of a layout tag; false for an unknown tag.
bool KindFromTag(const std::wstring& tag, Kind* kind);
// The kind of an element class name ("Button", "PopupMenu"); false for an unknown name.
bool KindFromClassName(const std::wstring& class_name, Kind* kind);

}  // namespace xu
