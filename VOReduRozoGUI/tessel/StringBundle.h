#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "VOReduRozoGUI/tessel/Xml.h"

namespace tessel {

// The user-visible texts by key ("platform:TRAYTIP_TIP_TITLE"). A bundle file is
//   <strings><s k="platform:KEY">text</s>...</strings>
// GUI thread only.
class WNStringBundle {
 public:
  // Adds the texts of a parsed bundle file; a key already loaded is replaced. False, adding
  // nothing, when the root is not <strings>, an entry has no key, or a key occurs twice in it.
  static bool Load(const XmlNode& root, std::wstring* error);
  static void Clear();

  // The text of `key`, or an empty text when no bundle has it.
  static std::wstring LoadStringW(const std::wstring& key);
  static bool Has(const std::wstring& key);
  // Every loaded key, sorted.
  static std::vector<std::wstring> Keys();

  // Fills a text's "%s" placeholders with `values` in order. The values are inserted as they
  // are and never read as a format; "%%" gives "%"; any other "%" stays as written; a
  // placeholder without a value becomes empty.
  static std::wstring Format(const std::wstring& text, const std::vector<std::wstring>& values);
  static std::wstring Format(const std::wstring& text, std::initializer_list<std::wstring> values) {
    return Format(text, std::vector<std::wstring>(values));
  }
  // How many "%s" placeholders the text holds.
  static int CountPlaceholders(const std::wstring& text);
};

}  // namespace tessel
