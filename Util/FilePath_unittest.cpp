#include "Util/FilePath.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
  const wchar_t* input;
  const wchar_t* expected;
};

TEST(FilePathTest, DirName) {
  const Pair cases[] = {
      {L"C:\\a", L"C:\\"},      {L"C:\\a\\b", L"C:\\a"},   {L"C:\\a\\b\\", L"C:\\a"}, {L"C:\\a\\\\b", L"C:\\a"},
      {L"a", L"."},             {L"a\\b", L"a"},           {L"C:\\", L"C:\\"},        {L"C:", L"C:"},
      {L"C:a", L"C:"},          {L"\\a", L"\\"},           {L"\\", L"\\"},            {L"C:/a/b", L"C:/a"},
      {L"", L"."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FilePath(c.input).DirName().value()) << c.input;
}

TEST(FilePathTest, BaseName) {
  const Pair cases[] = {
      {L"C:\\a\\b", L"b"}, {L"C:\\a\\b\\", L"b"}, {L"C:\\a\\b\\\\", L"b"}, {L"b", L"b"},
      {L"C:b", L"b"},      {L"C:\\", L""},        {L"a/b", L"b"},          {L"C:\\文件夹\\照片.jpg", L"照片.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FilePath(c.input).BaseName().value()) << c.input;
}

TEST(FilePathTest, ExtensionAndTheDoubleExtensionRule) {
  const Pair cases[] = {
      {L"C:\\x.y\\file", L""},          {L"a.tar.gz", L".tar.gz"},  {L"a.longname.gz", L".gz"},
      {L"a.TAR.GZ", L".TAR.GZ"},         {L".profile", L""},         {L"a.txt", L".txt"},
      {L"a.b.txt", L".txt"},             {L"a.tar.bz2", L".tar.bz2"}, {L"a.tar.Z", L".tar.Z"},
      {L"a..gz", L".gz"},                {L"a.12345.gz", L".gz"},    {L"a.1234.gz", L".1234.gz"},
      {L"a.t.gz", L".t.gz"},             {L".", L""},                {L"..", L""},
      {L"C:\\dir\\a.doc\\", L".doc"},    {L"noext", L""},            {L"a.tar.gzip", L".gzip"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FilePath(c.input).Extension()) << c.input;
}

TEST(FilePathTest, RemoveExtension) {
  const Pair cases[] = {
      {L"C:\\d\\a.tar.gz", L"C:\\d\\a"}, {L"C:\\x.y\\file", L"C:\\x.y\\file"}, {L"a.txt", L"a"}, {L".profile", L".profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FilePath(c.input).RemoveExtension().value()) << c.input;
}

TEST(FilePathTest, Append) {
  struct Case {
    const wchar_t* path;
    const wchar_t* component;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L".", L"x", L"x"},           {L"C:\\a\\", L"\\b", L"C:\\a\\b"}, {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a//", L"//b", L"C:\\a\\b"}, {L"C:\\", L"b", L"C:\\b"},  {L"C:\\a", L"", L"C:\\a"},
      {L"C:\\a", L"\\", L"C:\\a"},  {L"", L"b", L"b"},               {L"C:\\a", L"b\\c", L"C:\\a\\b\\c"},
      // A bare drive takes one separator like any other path.
      {L"C:", L"x", L"C:\\x"},      {L"c:", L"\\x", L"c:\\x"},        {L"C:", L"/x/y", L"C:\\x/y"},
      {L"C:", L"", L"C:"},          {L"C:/", L"x", L"C:/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.path).Append(c.component).value()) << c.path << L" + " << c.component;
    EXPECT_EQ(c.expected, FilePath(c.path).Append(FilePath(c.component)).value());
  }
}

TEST(FilePathTest, GetComponents) {
  EXPECT_EQ((std::vector<std::wstring>{L"C:", L"\\", L"a", L"b"}), FilePath(L"C:\\a\\\\b\\").GetComponents());
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), FilePath(L"a/b").GetComponents());
  EXPECT_EQ((std::vector<std::wstring>{L"\\", L"x"}), FilePath(L"\\x").GetComponents());
  EXPECT_EQ((std::vector<std::wstring>{L"C:", L"x"}), FilePath(L"C:x").GetComponents());
  EXPECT_TRUE(FilePath(L"").GetComponents().empty());
}

TEST(FilePathTest, IsParent) {
  struct Case {
    const wchar_t* parent;
    const wchar_t* child;
    bool expected;
  };
  const Case cases[] = {
      {L"C:\\a", L"c:\\a\\b", true},          {L"C:\\a", L"C:\\a\\b\\c", true},
      {L"C:\\Sync", L"c:\\sync\\a", true},    {L"C:\\a\\", L"C:\\a\\b", true},
      {L"C:\\", L"C:\\a", true},              {L"C:\\a", L"C:/a/b", true},
      {L"C:\\同步", L"C:\\同步\\文件", true},  {L"C:\\ÄÖ", L"c:\\äö\\x", true},
      {L"C:\\a", L"C:\\a", false},            {L"C:\\a", L"C:\\a\\", false},
      {L"C:\\a", L"C:\\ab", false},           {L"C:\\a\\b", L"C:\\a", false},
      {L"C:\\a", L"D:\\a\\b", false},         {L"", L"C:\\a", false},
      {L"C:a", L"C:\\a\\b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.parent).IsParent(FilePath(c.child))) << c.parent << L" / " << c.child;
  }
}

// A rename rewrites only the renamed folder's own place in the path: a deeper folder of the same
// name, and the sync root itself, keep their names.
TEST(FilePathTest, ReplaceComponentRewritesOnlyTheRenamedPrefix) {
  struct Case {
    const wchar_t* path;
    const wchar_t* old_dir;
    const wchar_t* new_dir;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\root\\docs\\a\\docs\\f", L"C:\\root\\docs", L"C:\\root\\docs2", L"C:\\root\\docs2\\a\\docs\\f"},
      {L"C:\\docs\\docs\\f", L"C:\\docs\\docs", L"C:\\docs\\new", L"C:\\docs\\new\\f"},
      {L"C:\\root\\docs", L"C:\\root\\docs", L"C:\\root\\docs2", L"C:\\root\\docs2"},
      {L"c:\\ROOT\\Docs\\f", L"C:\\root\\docs", L"C:\\root\\docs2", L"C:\\root\\docs2\\f"},
      {L"C:\\root\\docsx\\f", L"C:\\root\\docs", L"C:\\root\\docs2", L"C:\\root\\docsx\\f"},
      {L"C:\\other\\docs\\f", L"C:\\root\\docs", L"C:\\root\\docs2", L"C:\\other\\docs\\f"},
      {L"C:\\root\\a\\f", L"C:\\root\\a", L"C:\\root\\b\\a", L"C:\\root\\b\\a\\f"},
      {L"docs\\a\\docs", L"docs", L"docs2", L"docs2\\a\\docs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, FilePath(c.path).ReplaceComponent(FilePath(c.old_dir), FilePath(c.new_dir)).value())
        << c.path;
  }
}

TEST(FilePathTest, SeparatorsAndDriveLetters) {
  EXPECT_TRUE(FilePath::IsSeparator(L'\\'));
  EXPECT_TRUE(FilePath::IsSeparator(L'/'));
  EXPECT_FALSE(FilePath::IsSeparator(L':'));
  EXPECT_EQ(L"C:\\a\\b", FilePath(L"C:/a/b").NormalizeSeparators().value());
  EXPECT_EQ(L"C:\\a", FilePath(L"C:\\a\\/\\").StripTrailingSeparators().value());
  EXPECT_EQ(L"C:\\", FilePath(L"C:\\\\").StripTrailingSeparators().value());
  FilePath in_place(L"a\\b\\");
  in_place.StripTrailingSeparatorsInPlace();
  EXPECT_EQ(L"a\\b", in_place.value());

  EXPECT_TRUE(IsDriveLetterPath(L"C:"));
  EXPECT_TRUE(IsDriveLetterPath(L"z:\\x"));
  EXPECT_FALSE(IsDriveLetterPath(L"1:\\"));
  EXPECT_FALSE(IsDriveLetterPath(L"C"));
  EXPECT_FALSE(IsDriveLetterPath(L"\\\\server"));
}

}  // namespace
