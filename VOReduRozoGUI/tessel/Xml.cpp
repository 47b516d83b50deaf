/*
 * Turns UTF-8 bytes into a tree of XmlNode elements. ParseXml converts the bytes to UTF-16 with
 * the Windows API. A one-shot Parser then reads that text once, keeping a cursor and a newline
 * counter. ParseElement recurses for each child element, and DecodeText resolves entities in
 * attribute values and text. Every failure goes through Fail, which keeps only the first message
 * (prefixed with the line counter) and returns null, so callers just pass the null or false
 * upward. The XmlNode lookups scan linearly and compare names exactly.
 */
#include "VOReduRozoGUI/tessel/Xml.h"

#include <windows.h>

#include <climits>

namespace tessel {

// Linear scan in document order; the parser also uses it to refuse a repeated attribute before
// storing the new one.
const std::wstring* XmlNode::Attribute(const wchar_t* attribute_name) const {
  for (const auto& attribute : attributes) {
    if (attribute.first == attribute_name) return &attribute.second;
  }
  return nullptr;
}

// Returns by value, so the result stays valid after the node is gone.
std::wstring XmlNode::AttributeOr(const wchar_t* attribute_name, const std::wstring& fallback) const {
  const std::wstring* value = Attribute(attribute_name);
  return value ? *value : fallback;
}

// Only direct children are searched; with several of the same tag the first in document order
// wins.
const XmlNode* XmlNode::Child(const wchar_t* tag) const {
  for (const auto& child : children) {
    if (child->name == tag) return child.get();
  }
  return nullptr;
}

namespace {

// Nesting deeper than this is not a layout of ours; it also bounds the parser's recursion.
const int kMaxDepth = 64;

// Any code unit at or above 0x80 counts, so non-ASCII names, surrogate halves included, pass
// without further checks.
bool IsNameStart(wchar_t c) { return iswalpha(c) || c == L'_' || c == L':' || c >= 0x80; }
bool IsNameChar(wchar_t c) { return IsNameStart(c) || iswdigit(c) || c == L'-' || c == L'.'; }
// Only these four ASCII blanks are skipped between tokens.
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

class Parser {
 public:
  // Keeps a reference to `text`, which must outlive the parser; `error` may be null, and then Fail
  // only returns null.
  Parser(const std::wstring& text, std::wstring* error) : text_(text), error_(error) {}

  // Order matters: a byte-order mark, by now a single UTF-16 unit, is dropped first, and the XML
  // declaration is recognised only right after it; anywhere later SkipMisc refuses it.
  std::unique_ptr<XmlNode> ParseDocument() {
    if (Peek() == 0xFEFF) ++pos_;
    if (StartsWith(L"<?xml")) {
      const size_t end = text_.find(L"?>", pos_);
      if (end == std::wstring::npos) return Fail(L"unterminated declaration");
      // Goes through Advance rather than setting pos_, so newlines inside the declaration are
      // still counted.
      Advance(end + 2 - pos_);
    }
    if (!SkipMisc()) return nullptr;
    if (Peek() != L'<') return Fail(L"no root element");
    // The root is depth 0, so with kMaxDepth at 64 elements may nest 63 levels below it.
    std::unique_ptr<XmlNode> root = ParseElement(0);
    if (!root) return nullptr;
    if (!SkipMisc()) return nullptr;
    // Anything left after the root other than blanks and comments, such as a second element, is an
    // error here.
    if (pos_ != text_.size()) return Fail(L"text after the root element");
    return root;
  }

 private:
  // Returns 0 at the end of the text, which none of the callers' checks match, so the end needs no
  // separate test.
  wchar_t Peek() const { return pos_ < text_.size() ? text_[pos_] : 0; }
  // When pos_ equals the text's length the comparison sees an empty tail and fails, so matching at
  // the end is harmless.
  bool StartsWith(const wchar_t* literal) const { return text_.compare(pos_, wcslen(literal), literal) == 0; }
  // Every move past content that may hold newlines goes through here to keep line_ right; it stops
  // at the end instead of running past it.
  void Advance(size_t count) {
    for (size_t i = 0; i < count && pos_ < text_.size(); ++i) {
      if (text_[pos_++] == L'\n') ++line_;
    }
  }
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) Advance(1);
  }

  // Only the first failure is written, so a caller failing again while unwinding cannot replace
  // the precise message; returning null lets element code write `return Fail(...)`.
  std::unique_ptr<XmlNode> Fail(const std::wstring& what) {
    if (error_ && error_->empty()) *error_ = L"line " + std::to_wstring(line_) + L": " + what;
    return nullptr;
  }

  // Comments and blanks between elements; false after reporting a malformed comment or a
  // construct we do not accept.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      if (StartsWith(L"<!--")) {
        if (!SkipComment()) return false;
      } else if (StartsWith(L"<!") || StartsWith(L"<?")) {
        // Only comments are allowed between elements; a DOCTYPE or a processing instruction is
        // refused outright.
        Fail(L"declarations and processing instructions are not accepted");
        return false;
      } else {
        return true;
      }
    }
  }

  bool SkipComment() {
    // The search starts after the four opening characters, so in "<!-->" the opener's own dashes
    // are not taken as its end and the comment counts as unterminated.
    const size_t end = text_.find(L"-->", pos_ + 4);
    if (end == std::wstring::npos) {
      Fail(L"unterminated comment");
      return false;
    }
    // Moves past "-->" through Advance so newlines inside the comment are counted.
    Advance(end + 3 - pos_);
    return true;
  }

  bool ParseName(std::wstring* name) {
    if (!IsNameStart(Peek())) return false;
    // Name characters never include a newline, so the loop below moves pos_ directly instead of
    // through Advance.
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    name->assign(text_, start, pos_ - start);
    return true;
  }

  // Decodes character data up to `stop` (not included) into `out`.
  bool DecodeText(size_t stop, std::wstring* out) {
    while (pos_ < stop) {
      const wchar_t c = text_[pos_];
      if (c != L'&') {
        out->push_back(c);
        Advance(1);
        continue;
      }
      // The reference must end with ';' before `stop` and within ten units of the '&': in
      // "&#99999999999;" the ';' is thirteen units on, so it is refused as a bad entity reference.
      const size_t semicolon = text_.find(L';', pos_);
      if (semicolon == std::wstring::npos || semicolon > stop || semicolon - pos_ > 10) {
        Fail(L"bad entity reference");
        return false;
      }
      // The name between '&' and ';', compared exactly, so "&AMP;" is an unknown entity.
      const std::wstring entity = text_.substr(pos_ + 1, semicolon - pos_ - 1);
      if (entity == L"lt") {
        out->push_back(L'<');
      } else if (entity == L"gt") {
        out->push_back(L'>');
      } else if (entity == L"amp") {
        out->push_back(L'&');
      } else if (entity == L"quot") {
        out->push_back(L'"');
      } else if (entity == L"apos") {
        out->push_back(L'\'');
      } else if (entity.size() >= 2 && entity[0] == L'#') {
        if (!AppendCharacterReference(entity, out)) return false;
      } else {
        Fail(L"unknown entity &" + entity + L";");
        return false;
      }
      // Only now does the cursor step past the whole reference; while decoding it pos_ still sits
      // on the '&'.
      Advance(semicolon + 1 - pos_);
    }
    return true;
  }

  bool AppendCharacterReference(const std::wstring& entity, std::wstring* out) {
    // entity[1] exists because the caller comes here only when the name has at least two units.
    const bool hex = entity[1] == L'x' || entity[1] == L'X';
    const size_t first = hex ? 2 : 1;
    // "#x" with no digits fails here.
    if (first >= entity.size()) {
      Fail(L"bad character reference");
      return false;
    }
    unsigned long code = 0;
    for (size_t i = first; i < entity.size(); ++i) {
      const wchar_t c = entity[i];
      int digit = -1;
      if (c >= L'0' && c <= L'9') digit = c - L'0';
      if (hex && c >= L'a' && c <= L'f') digit = c - L'a' + 10;
      if (hex && c >= L'A' && c <= L'F') digit = c - L'A' + 10;
      // Checking the running value before each further digit keeps the product small, at most
      // 0x10FFFF times 16 plus 15, well within unsigned long; the check after the loop still
      // covers the last digit.
      if (digit < 0 || code > 0x10FFFF) {
        Fail(L"bad character reference");
        return false;
      }
      code = code * (hex ? 16 : 10) + digit;
    }
    // Zero, values past the Unicode range and lone surrogate values are refused; "&#9999999;"
    // passes 0x10FFFF only with its last digit and so fails here.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail(L"bad character reference");
      return false;
    }
    // Above the BMP the value becomes a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, whose top
    // ten bits give 0xD83D and low ten bits give 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<wchar_t>(code));
    }
    return true;
  }

  std::unique_ptr<XmlNode> ParseElement(int depth) {
    // Checked before any work, so a too-deep document fails while the stack is still shallow.
    if (depth >= kMaxDepth) return Fail(L"elements nest too deeply");
    auto node = std::make_unique<XmlNode>();
    // Recorded while pos_ is still on the '<', so it is the start tag's line.
    node->line = line_;
    Advance(1);  // '<'
    if (!ParseName(&node->name)) return Fail(L"bad tag name");
    for (;;) {
      // Whether a blank came before this attribute, taken before skipping it; without one, as in
      // x='1'y='2', the attribute is refused.
      const bool had_space = IsSpace(Peek());
      SkipSpace();
      if (StartsWith(L"/>")) {
        Advance(2);
        return node;
      }
      if (Peek() == L'>') {
        Advance(1);
        break;
      }
      std::wstring attribute_name;
      if (!had_space || !ParseName(&attribute_name)) return Fail(L"bad attribute in <" + node->name + L">");
      SkipSpace();
      if (Peek() != L'=') return Fail(L"attribute " + attribute_name + L" has no value");
      Advance(1);
      SkipSpace();
      const wchar_t quote = Peek();
      if (quote != L'"' && quote != L'\'') return Fail(L"attribute " + attribute_name + L" is not quoted");
      Advance(1);
      // The value ends at the next quote of the same kind, so the other kind of quote may appear
      // inside it.
      const size_t close = text_.find(quote, pos_);
      if (close == std::wstring::npos) return Fail(L"unterminated attribute " + attribute_name);
      // Any '<' between the value's start and its closing quote refuses the value.
      if (text_.find(L'<', pos_) < close) return Fail(L"'<' inside attribute " + attribute_name);
      // Duplicates are caught against the attributes already stored, before the value is decoded.
      if (node->Attribute(attribute_name.c_str())) return Fail(L"attribute " + attribute_name + L" given twice");
      std::wstring value;
      // DecodeText stops with pos_ on the closing quote, which the next Advance skips.
      if (!DecodeText(close, &value)) return nullptr;
      Advance(1);
      node->attributes.emplace_back(std::move(attribute_name), std::move(value));
    }
    // Content.
    for (;;) {
      // Reaching the end of the text inside content means the element was never closed.
      if (pos_ >= text_.size()) return Fail(L"<" + node->name + L"> is not closed");
      if (StartsWith(L"</")) {
        Advance(2);
        std::wstring closing;
        // The closing name must match exactly; blanks are allowed only between it and the '>'.
        if (!ParseName(&closing) || closing != node->name) return Fail(L"</" + closing + L"> closes <" + node->name + L">");
        SkipSpace();
        if (Peek() != L'>') return Fail(L"bad closing tag </" + closing);
        Advance(1);
        return node;
      }
      if (StartsWith(L"<!--")) {
        if (!SkipComment()) return nullptr;
      } else if (StartsWith(L"<![CDATA[")) {
        // CDATA content is copied raw, with no entity decoding; nine is the length of "<![CDATA[".
        const size_t end = text_.find(L"]]>", pos_);
        if (end == std::wstring::npos) return Fail(L"unterminated CDATA section");
        node->text.append(text_, pos_ + 9, end - pos_ - 9);
        Advance(end + 3 - pos_);
      } else if (StartsWith(L"<!") || StartsWith(L"<?")) {
        return Fail(L"declarations and processing instructions are not accepted");
      } else if (Peek() == L'<') {
        std::unique_ptr<XmlNode> child = ParseElement(depth + 1);
        if (!child) return nullptr;
        node->children.push_back(std::move(child));
      } else {
        // Text runs to the next '<' or to the end; every piece, blanks between children included,
        // is appended unchanged to the same `text`.
        size_t stop = text_.find(L'<', pos_);
        if (stop == std::wstring::npos) stop = text_.size();
        if (!DecodeText(stop, &node->text)) return nullptr;
      }
    }
  }

  // A reference: ParseXml keeps the converted string alive for the parser's whole life.
  const std::wstring& text_;
  std::wstring* error_;
  size_t pos_ = 0;
  // Starts at 1 and changes only in Advance.
  int line_ = 1;
};

}  // namespace

// `error` is cleared first so that the parser's first-failure-wins rule starts from an empty
// message.
std::unique_ptr<XmlNode> ParseXml(const char* bytes, size_t length, std::wstring* error) {
  if (error) error->clear();
  // The length limit comes from MultiByteToWideChar taking an int count.
  if (!bytes || length == 0 || length > INT_MAX) {
    if (error) *error = L"empty document";
    return nullptr;
  }
  // With MB_ERR_INVALID_CHARS any invalid UTF-8 makes this size query return 0, reported as not
  // UTF-8; the second call then converts into a buffer of exactly that size.
  const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), nullptr, 0);
  if (chars <= 0) {
    if (error) *error = L"the document is not UTF-8";
    return nullptr;
  }
  std::wstring text(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), &text[0], chars);
  Parser parser(text, error);
  return parser.ParseDocument();
}

}  // namespace tessel
