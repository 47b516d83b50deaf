#include "Util/FileEnumerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"

namespace {

std::vector<std::wstring> ListRelative(const ScopedTempDir& dir, bool recursive, int types) {
  FileEnumerator enumerator(FilePath(dir.path()), recursive, types);
  std::vector<std::wstring> names;
  for (FilePath p = enumerator.Next(); !p.empty(); p = enumerator.Next()) {
    names.push_back(p.value().substr(dir.path().size() + 1));
  }
  return names;
}

size_t IndexOf(const std::vector<std::wstring>& v, const std::wstring& s) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == s) return i;
  }
  return v.size();
}

TEST(FileEnumeratorTest, EmptyFolderEndsAtOnce) {
  ScopedTempDir dir;
  FileEnumerator enumerator(FilePath(dir.path()), true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  EXPECT_TRUE(enumerator.Next().empty());
  EXPECT_TRUE(enumerator.Next().empty());
}

TEST(FileEnumeratorTest, MissingFolderEndsAtOnce) {
  ScopedTempDir dir;
  FileEnumerator enumerator(FilePath(dir.Child(L"missing")), true, 3);
  EXPECT_TRUE(enumerator.Next().empty());
}

// Layout: a/ a/deep/ a/deep/f3  b/ b/f2  f1. Breadth first: everything directly in the root
// comes before anything in a or b, and a's and b's entries before those of a\deep.
TEST(FileEnumeratorTest, RecursiveListingIsBreadthFirst) {
  ScopedTempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.Child(L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.Child(L"a\\deep").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.Child(L"b").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"a\\deep\\f3"), "3"));
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"b\\f2"), "2"));
  ASSERT_TRUE(ScopedTempDir::WriteText(dir.Child(L"f1"), "1"));

  const auto all = ListRelative(dir, true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  ASSERT_EQ(6u, all.size());
  const size_t a = IndexOf(all, L"a"), b = IndexOf(all, L"b"), f1 = IndexOf(all, L"f1");
  const size_t deep = IndexOf(all, L"a\\deep"), f2 = IndexOf(all, L"b\\f2"), f3 = IndexOf(all, L"a\\deep\\f3");
  for (size_t top : {a, b, f1}) {
    EXPECT_LT(top, deep);
    EXPECT_LT(top, f2);
  }
  EXPECT_LT(deep, f3);
  EXPECT_LT(f2, f3);

  EXPECT_EQ((std::vector<std::wstring>{L"f1"}), ListRelative(dir, false, FileEnumerator::kFiles));
  const auto files = ListRelative(dir, true, FileEnumerator::kFiles);
  EXPECT_EQ(3u, files.size());
  EXPECT_EQ(files.size(), IndexOf(files, L"a"));
  const auto dirs = ListRelative(dir, true, FileEnumerator::kDirectories);
  EXPECT_EQ(3u, dirs.size());
  EXPECT_EQ(dirs.size(), IndexOf(dirs, L"f1"));
}

TEST(FileEnumeratorTest, DotDotOnlyWhenAskedAndDotNever) {
  ScopedTempDir dir;
  const auto plain = ListRelative(dir, false, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  EXPECT_TRUE(plain.empty());
  const auto with_dotdot =
      ListRelative(dir, false, FileEnumerator::kFiles | FileEnumerator::kDirectories | FileEnumerator::kIncludeDotDot);
  EXPECT_EQ((std::vector<std::wstring>{L".."}), with_dotdot);
}

}  // namespace
