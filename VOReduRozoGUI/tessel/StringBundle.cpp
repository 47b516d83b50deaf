/*
 * Keeps every loaded text in one process-wide map from key to text, filled by Load and read by
 * LoadStringW, Has and Keys. Format and CountPlaceholders work on a text alone and read "%" the
 * same way: "%s" and "%%" each take two characters.
 */
#include "VOReduRozoGUI/tessel/StringBundle.h"

#include <map>

namespace tessel {

namespace {

std::map<std::wstring, std::wstring>& Texts() {
  // Allocated once and never deleted, so the map stays usable during static destruction.
  static auto* texts = new std::map<std::wstring, std::wstring>();
  return *texts;
}

}  // namespace

bool WNStringBundle::Load(const XmlNode& root, std::wstring* error) {
  auto fail = [&](const std::wstring& what) {
    if (error) *error = what;
    return false;
  };
  if (root.name != L"strings") return fail(L"a string bundle's root is <strings>");
  // Entries collect here first and Texts() is touched only after every entry passed, so a refused
  // bundle adds nothing.
  std::map<std::wstring, std::wstring> loaded;
  for (const auto& entry : root.children) {
    const std::wstring* key = entry->Attribute(L"k");
    if (entry->name != L"s" || !key || key->empty())
      return fail(L"line " + std::to_wstring(entry->line) + L": expected <s k=\"...\">");
    // An empty text is accepted; only the key must be non-empty.
    if (!loaded.emplace(*key, entry->text).second) return fail(L"key given twice: " + *key);
  }
  // Assignment replaces a key already loaded from an earlier bundle.
  for (auto& text : loaded) Texts()[text.first] = std::move(text.second);
  return true;
}

void WNStringBundle::Clear() { Texts().clear(); }

std::wstring WNStringBundle::LoadStringW(const std::wstring& key) {
  const auto it = Texts().find(key);
  return it == Texts().end() ? std::wstring() : it->second;
}

bool WNStringBundle::Has(const std::wstring& key) { return Texts().count(key) > 0; }

std::vector<std::wstring> WNStringBundle::Keys() {
  std::vector<std::wstring> keys;
  for (const auto& text : Texts()) keys.push_back(text.first);
  return keys;
}

std::wstring WNStringBundle::Format(const std::wstring& text, const std::vector<std::wstring>& values) {
  std::wstring out;
  auto next = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    // Example: "%s and %s" with {"only"} gives "only and "; an inserted value is appended as is
    // and never scanned, so its own "%s" stays.
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L's') {
      if (next != values.end()) out += *next++;
      ++i;
    } else if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') {
      out.push_back(L'%');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

int WNStringBundle::CountPlaceholders(const std::wstring& text) {
  int count = 0;
  // The loop stops before the last character, so a trailing "%" is never counted.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'%') continue;
    if (text[i + 1] == L's') ++count;
    ++i;  // "%%" and "%s" both take two characters
  }
  return count;
}

}  // namespace tessel
