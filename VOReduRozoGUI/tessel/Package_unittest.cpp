/*
 * Tests that a built package parses with look-ups that ignore case and slash kind. It also tests
 * that each kind of malformed package is refused with a message and leaves no entries.
 */
#include "VOReduRozoGUI/tessel/Package.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(PackageTest, EntriesAreFoundIgnoringCaseAndSlashKind) {
  const std::vector<uint8_t> bytes = BuildPackageBytes(
      {{"platform.xml", "<platform/>"}, {"res/platform/Main/1.png", "PNG"}, {"xtml/\xE4\xB8\xAD.xml", "zh"}});
  ResourcePackage package;
  std::wstring error;
  ASSERT_TRUE(package.Parse(bytes.data(), bytes.size(), &error));
  EXPECT_EQ(3u, package.size());
  ASSERT_TRUE(package.Find(L"RES\\Platform\\main\\1.PNG"));
  EXPECT_EQ(std::vector<uint8_t>({'P', 'N', 'G'}), *package.Find(L"res/platform/Main/1.png"));
  EXPECT_TRUE(package.Find(L"xtml/\u4E2D.xml"));
  // A folder is not an entry, though HasFolder reports it.
  EXPECT_FALSE(package.Find(L"res/platform"));
  EXPECT_TRUE(package.HasFolder(L"res/platform"));
  EXPECT_TRUE(package.HasFolder(L"XTML\\"));
  EXPECT_FALSE(package.HasFolder(L"res/plat"));
}

TEST(PackageTest, MalformedPackagesAreRefusedWhole) {
  // Copies the bytes and overwrites one, so each case differs from the good package in a single
  // place.
  auto with = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  // Laid out as magic 0-3, count 4-7, name length 8-9, "a.xml" 10-14, size 15-18 and "abc" 19-21,
  // so byte 4 is the count's low byte and byte 15 is the size's.
  const std::vector<uint8_t> good = BuildPackageBytes({{"a.xml", "abc"}});
  std::vector<uint8_t> extra = good;
  extra.push_back(0);
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"wrong magic", with(good, 0, 'X')},
      {"count past the end", with(good, 4, 2)},
      {"size past the end", with(good, 15, 9)},
      {"truncated", truncated},
      {"bytes left over", extra},
      {"empty name", BuildPackageBytes({{"", "x"}})},
      {"name not UTF-8", BuildPackageBytes({{"\xC3\x28", "x"}})},
      {"absolute name", BuildPackageBytes({{"/etc/x", "x"}})},
      {"drive name", BuildPackageBytes({{"C:/x", "x"}})},
      {"parent step", BuildPackageBytes({{"xtml/../../x", "x"}})},
      {"empty component", BuildPackageBytes({{"xtml//x", "x"}})},
      {"twice, differing in case", BuildPackageBytes({{"A.xml", "1"}, {"a.XML", "2"}})},
      {"too short", std::vector<uint8_t>{'L', 'U', 'P', 'K'}},
  };
  for (const auto& c : cases) {
    ResourcePackage package;
    std::wstring error;
    EXPECT_FALSE(package.Parse(c.bytes.data(), c.bytes.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // Each refusal must also leave the map empty, not just return false.
    EXPECT_EQ(0u, package.size()) << c.what;
  }
}

}  // namespace
}  // namespace tessel
