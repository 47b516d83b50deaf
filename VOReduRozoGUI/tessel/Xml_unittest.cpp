/*
 * Tests ParseXml by passing UTF-8 bytes to it. One document exercises every accepted feature, and
 * a table of malformed inputs checks each one for failure and for a fragment of its message. A
 * deep nesting case must be refused by the depth limit.
 */
#include "VOReduRozoGUI/tessel/Xml.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel {
namespace {

// Passes a local string when the caller gives no `error`, so ParseXml always has a message target.
std::unique_ptr<XmlNode> Parse(const std::string& text, std::wstring* error = nullptr) {
  std::wstring ignored;
  return ParseXml(text.data(), text.size(), error ? error : &ignored);
}

TEST(XmlTest, ReadsElementsAttributesTextAndEntities) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- a comment -->\n"
      "<strings a='1' b=\"x &amp; y\">\n"
      "  <s k=\"platform:OK\">\xE7\xA1\xAE\xE5\xAE\x9A</s>\n"  // 确定
      "  <s k=\"k2\">&lt;&#x4E2D;&#25991;&gt; &quot;&apos;<![CDATA[<raw>]]></s>\n"
      "  <empty/>\n"
      "</strings>\n";
  std::unique_ptr<XmlNode> root = Parse(text);
  ASSERT_TRUE(root);
  EXPECT_EQ(L"strings", root->name);
  EXPECT_EQ(L"x & y", root->AttributeOr(L"b", L""));
  EXPECT_EQ(nullptr, root->Attribute(L"B")) << "names are exact";
  ASSERT_EQ(3u, root->children.size());
  EXPECT_EQ(L"\u786E\u5B9A", root->children[0]->text);
  // One hex and one decimal numeric reference each give one UTF-16 unit, and the CDATA keeps <raw>
  // literal.
  EXPECT_EQ(L"<\u4E2D\u6587> \"'<raw>", root->children[1]->text);
  EXPECT_EQ(root->children[2].get(), root->Child(L"empty"));
  EXPECT_EQ(6, root->children[2]->line);
  EXPECT_EQ(L"fallback", root->AttributeOr(L"missing", L"fallback"));
}

TEST(XmlTest, RefusesMalformedDocumentsWithTheLine) {
  const struct {
    const char* what;
    std::string text;
    const wchar_t* reason;
  } cases[] = {
      {"empty", "", L"empty"},
      {"not UTF-8", "<a>\xC3\x28</a>", L"not UTF-8"},
      {"unclosed", "<a><b></b>", L"not closed"},
      {"mismatched", "<a>\n<b></c></a>", L"line 2"},
      {"two roots", "<a/><b/>", L"after the root"},
      {"unquoted attribute", "<a x=1/>", L"not quoted"},
      {"attribute twice", "<a x='1' x='2'/>", L"twice"},
      {"attribute without blank", "<a x='1'y='2'/>", L"bad attribute"},
      {"unknown entity", "<a>&nbsp;</a>", L"unknown entity"},
      {"bad character reference", "<a>&#xD800;</a>", L"character reference"},
      {"character reference past Unicode", "<a>&#9999999;</a>", L"character reference"},
      {"overlong reference", "<a>&#99999999999;</a>", L"bad entity"},
      {"document type", "<!DOCTYPE a><a/>", L"not accepted"},
      {"processing instruction", "<a><?pi x?></a>", L"not accepted"},
      {"unterminated comment", "<a><!-- </a>", L"comment"},
      {"less-than in attribute", "<a x='<'/>", L"'<'"},
  };
  // Each case must fail and its message must contain `reason`; the mismatched case looks for the
  // line prefix because its bad tag follows the first newline.
  for (const auto& c : cases) {
    std::wstring error;
    EXPECT_FALSE(Parse(c.text, &error)) << c.what;
    EXPECT_NE(std::wstring::npos, error.find(c.reason)) << c.what;
  }
}

// 200 levels is far past the limit of 64, so the parser refuses long before recursing 200 deep.
TEST(XmlTest, DeepNestingIsRefusedBeforeItExhaustsTheStack) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<a>";
  for (int i = 0; i < 200; ++i) text += "</a>";
  std::wstring error;
  EXPECT_FALSE(Parse(text, &error));
  EXPECT_NE(std::wstring::npos, error.find(L"deeply"));
}

}  // namespace
}  // namespace tessel
