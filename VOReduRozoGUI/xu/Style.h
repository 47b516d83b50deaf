#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace xu {

// Colours are ARGB words (alpha in the top byte), written "#AARRGGBB" or "#RRGGBB" in layouts.
using Argb = uint32_t;
bool ParseColor(const std::wstring& text, Argb* color);
inline COLORREF ToColorRef(Argb color) {
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

// The look keys an element or a style class may set, with their layout spelling:
//   font-family, font-size (pixels), font-weight (100-900), underline (0/1), color (text),
//   bg (background colour), bg-image (picture name), border (colour of a one-pixel frame),
//   cursor ("hand" or "arrow"), align (left, center, right), valign (top, center, bottom),
//   multiline (0/1: text wraps); a window's title bar: caption-image (picture drawn across it),
//   caption-color and caption-inactive-color (its title text while active and inactive).
bool IsLookKey(const std::wstring& key);

// The skin's keys that set the text colour: "color", "normalColor", "highlightColor",
// "pushedColor" and the six "...TextColor" keys of tab and check buttons. "background" sets the
// background colour ("#AARRGGBB") or picture (a resource name); other skin keys are kept only.
bool IsSkinTextColorKey(const std::wstring& key);

// Style classes, <style name="Lumo_Window" bg="#FFF7F9FC" .../> in a layout file. Names are
// shared by every layout file (a window class such as "Lumo_Window" is one style); defining a
// name again replaces its keys. GUI thread only.
class Styles {
 public:
  static void Define(const std::wstring& name, const std::map<std::wstring, std::wstring>& keys);
  static bool Has(const std::wstring& name);
  // The value of `key` in style `name`; false when either is absent.
  static bool Lookup(const std::wstring& name, const std::wstring& key, std::wstring* value);
  // Sets one key of a style at run time and repaints every window.
  static void SetKey(const std::wstring& name, const std::wstring& key, const std::wstring& value);
  // Sets a key of the skin on a style (see IsSkinTextColorKey): kept under its own name, and
  // turned into the look key it stands for, as Element::SetSkinKey does for one element.
  static void SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value);
  static void Clear();

  // The program-wide default face and size (pixels) of text without a font of its own.
  static void SetDefaultFont(const std::wstring& family, int size);
  static std::wstring DefaultFontFamily();
  static int DefaultFontSize();
};

struct FontSpec {
  std::wstring family;
  int size = 12;
  int weight = FW_NORMAL;
  bool underline = false;

  bool operator<(const FontSpec& other) const;
};

// A font for `spec`, made once and kept until ReleaseFonts (the toolkit's shut-down).
HFONT GetFont(const FontSpec& spec);
void ReleaseFonts();

// A solid brush of `color`, kept like the fonts.
HBRUSH GetSolidBrush(Argb color);

}  // namespace xu
