/*
 * Checks OwnRenames on a given clock: a rename matches once, only in its own direction and within
 * kKeepMs, and past kMostKept the oldest goes.
 */
#include "VOReduRozo/watching/OwnRenames.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnRenamesTest, ARenameIsKnownOnceWithinItsTime) {
  struct Case {
    const char* what;
    const wchar_t* from;
    const wchar_t* to;
    uint64_t after;
    bool known;
  } cases[] = {
      {"the same rename", L"C:\\s\\a.txt", L"C:\\s\\a(冲突).txt", 0, true},
      {"letter case aside", L"c:\\S\\A.TXT", L"C:\\s\\a(冲突).txt", 1000, true},
      {"another new name", L"C:\\s\\a.txt", L"C:\\s\\b.txt", 0, false},
      {"the other way round", L"C:\\s\\a(冲突).txt", L"C:\\s\\a.txt", 0, false},
      {"too late", L"C:\\s\\a.txt", L"C:\\s\\a(冲突).txt", OwnRenames::kKeepMs + 1, false},
  };
  for (const Case& c : cases) {
    OwnRenames renames;
    // The rename is remembered at 5000, and each case asks "after" milliseconds later.
    renames.Remember(L"C:\\s\\a.txt", L"C:\\s\\a(冲突).txt", 5000);
    EXPECT_EQ(c.known, renames.Take(c.from, c.to, 5000 + c.after)) << c.what;
    // A second Take of the same pair fails whether the first one consumed it or nothing matched.
    EXPECT_FALSE(renames.Take(c.from, c.to, 5000 + c.after)) << c.what << ": only once";
  }
}

TEST(OwnRenamesTest, OnlyTheLatestAreKept) {
  OwnRenames renames;
  for (size_t i = 0; i <= OwnRenames::kMostKept; ++i) {
    // kMostKept + 1 renames at one time, so the cap alone must drop "a0".
    renames.Remember(L"a" + std::to_wstring(i), L"b" + std::to_wstring(i), 1);
  }
  EXPECT_FALSE(renames.Take(L"a0", L"b0", 1));
  EXPECT_TRUE(renames.Take(L"a1", L"b1", 1));
  const std::wstring last = std::to_wstring(OwnRenames::kMostKept);
  EXPECT_TRUE(renames.Take(L"a" + last, L"b" + last, 1));
}

}  // namespace
