/*
 * Holds the program-wide style classes, default font, and caches of GDI fonts and brushes in one
 * table, and parses colour text. Styles reads and writes the class map, and each SetKey repaints
 * every window. GetFont and GetSolidBrush create one GDI object per distinct spec or colour on
 * first request, then return the same handle until ReleaseFonts deletes them all.
 */
#include "VOReduRozoGUI/xu/Style.h"

#include <tuple>

#include "VOReduRozoGUI/xu/Window.h"

namespace xu {

namespace {

struct StyleTable {
  std::map<std::wstring, std::map<std::wstring, std::wstring>> styles;
  std::wstring default_family = L"Microsoft YaHei";
  int default_size = 12;
  std::map<FontSpec, HFONT> fonts;
  std::map<Argb, HBRUSH> brushes;
};

StyleTable& Table() {
  // The table is never freed, so calls made during static destruction still find it.
  static auto* table = new StyleTable();
  return *table;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

bool ParseColor(const std::wstring& text, Argb* color) {
  // Only '#' followed by 6 or 8 hex digits is accepted.
  if ((text.size() != 7 && text.size() != 9) || text[0] != L'#') return false;
  Argb value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    // Each digit shifts in four bits. "#102030" gives 0x00102030, and the line below makes it
    // 0xFF102030, while "#80102030" stays 0x80102030.
    value = (value << 4) | static_cast<Argb>(digit);
  }
  if (text.size() == 7) value |= 0xFF000000u;
  // A null color only checks the text, as SetSkinKey does.
  if (color) *color = value;
  return true;
}

bool IsLookKey(const std::wstring& key) {
  static const wchar_t* const kKeys[] = {L"font-family", L"font-size", L"font-weight", L"underline",
                                         L"color",       L"bg",        L"bg-image",    L"border",
                                         L"cursor",      L"align",     L"valign",      L"multiline",
                                         L"caption-image", L"caption-color", L"caption-inactive-color"};
  for (const wchar_t* known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

bool IsSkinTextColorKey(const std::wstring& key) {
  static const wchar_t* const kKeys[] = {L"color",
                                         L"normalColor",
                                         L"highlightColor",
                                         L"pushedColor",
                                         L"unpushedNormalTextColor",
                                         L"unpushedPushedTextColor",
                                         L"unpushedHighlightTextColor",
                                         L"pushedNormalTextColor",
                                         L"pushedPushedTextColor",
                                         L"pushedHighlightTextColor"};
  for (const wchar_t* known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

void Styles::Define(const std::wstring& name, const std::map<std::wstring, std::wstring>& keys) {
  // Defining a name replaces its whole key map.
  Table().styles[name] = keys;
}

bool Styles::Has(const std::wstring& name) { return Table().styles.count(name) > 0; }

bool Styles::Lookup(const std::wstring& name, const std::wstring& key, std::wstring* value) {
  const auto style = Table().styles.find(name);
  if (style == Table().styles.end()) return false;
  const auto it = style->second.find(key);
  if (it == style->second.end()) return false;
  if (value) *value = it->second;
  return true;
}

void Styles::SetKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) {
  // A style that does not exist is created by this write.
  Table().styles[name][key] = value;
  RepaintAllWindows();
}

void Styles::SetSkinKey(const std::wstring& name, const std::wstring& key, const std::wstring& value) {
  SetKey(name, key, value);
  // A text-colour key is copied to "color", and "background" goes to "bg" when it parses as a
  // colour and to "bg-image" otherwise. Each SetKey repaints, so a translated key repaints twice.
  if (key == L"color") return;
  if (IsSkinTextColorKey(key)) {
    SetKey(name, L"color", value);
  } else if (key == L"background") {
    SetKey(name, ParseColor(value, nullptr) ? L"bg" : L"bg-image", value);
  }
}

void Styles::Clear() { Table().styles.clear(); }

void Styles::SetDefaultFont(const std::wstring& family, int size) {
  // An empty family or a non-positive size leaves the old value.
  if (!family.empty()) Table().default_family = family;
  if (size > 0) Table().default_size = size;
}

std::wstring Styles::DefaultFontFamily() { return Table().default_family; }

int Styles::DefaultFontSize() { return Table().default_size; }

bool FontSpec::operator<(const FontSpec& other) const {
  // All four fields take part in the order, so specs differing in any one of them get separate
  // cache entries.
  return std::tie(family, size, weight, underline) < std::tie(other.family, other.size, other.weight, other.underline);
}

HFONT GetFont(const FontSpec& spec) {
  auto& fonts = Table().fonts;
  const auto it = fonts.find(spec);
  if (it != fonts.end()) return it->second;
  // A negative height asks GDI for a character height of that many pixels.
  HFONT font = CreateFontW(-spec.size, 0, 0, 0, spec.weight, FALSE, spec.underline, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           spec.family.c_str());
  fonts[spec] = font;
  return font;
}

void ReleaseFonts() {
  // Every handle returned before this call becomes invalid.
  for (auto& font : Table().fonts) DeleteObject(font.second);
  Table().fonts.clear();
  for (auto& brush : Table().brushes) DeleteObject(brush.second);
  Table().brushes.clear();
}

HBRUSH GetSolidBrush(Argb color) {
  auto& brushes = Table().brushes;
  const auto it = brushes.find(color);
  if (it != brushes.end()) return it->second;
  // ToColorRef drops the alpha, so colours that differ only in alpha get separate brushes that
  // paint the same.
  HBRUSH brush = CreateSolidBrush(ToColorRef(color));
  brushes[color] = brush;
  return brush;
}

}  // namespace xu
