#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// One element of a parsed XML document: its tag, attributes in document order, child elements
// and the text directly inside it (entities decoded, pieces between children joined).
struct XmlNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::wstring text;
  int line = 0;  // where the start tag is, for error messages

  // The attribute's value, or null when the element has none of that name (exact name).
  const std::wstring* Attribute(const wchar_t* attribute_name) const;
  // The value, or `fallback` when absent.
  std::wstring AttributeOr(const wchar_t* attribute_name, const std::wstring& fallback) const;
  // The first child element with that tag, or null.
  const XmlNode* Child(const wchar_t* tag) const;
};

// Parses a UTF-8 document (an optional byte-order mark, declaration, comments, elements,
// attributes in single or double quotes, character data, CDATA sections, the five named
// entities and numeric character references). Document type declarations and processing
// instructions other than the declaration are refused. On failure returns null and sets
// `error` to a message with the line number. Stateless; any thread.
std::unique_ptr<XmlNode> ParseXml(const char* bytes, size_t length, std::wstring* error);

}  // namespace tessel
