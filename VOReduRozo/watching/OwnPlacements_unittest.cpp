/*
 * Checks OwnPlacements on a given clock: which reports of a placed file match, that any report of
 * the placed path uses the placement up, that a later Remember of a path replaces the earlier one,
 * and that past kMostKept the oldest entries go.
 */
#include "VOReduRozo/watching/OwnPlacements.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OwnPlacementsTest, APlacementIsKnownOnceWhileTheFileIsAsPlaced) {
  struct Case {
    const char* what;
    const wchar_t* path;
    uint64_t size;
    uint64_t writeTime;
    uint64_t after;
    bool known;
  } cases[] = {
      {"as placed", L"C:\\s\\a.txt", 10, 777, 0, true},
      {"letter case aside", L"c:\\S\\A.TXT", 10, 777, 1000, true},
      {"another length", L"C:\\s\\a.txt", 11, 777, 0, false},
      {"written since", L"C:\\s\\a.txt", 10, 778, 0, false},
      {"another file", L"C:\\s\\b.txt", 10, 777, 0, false},
      {"too late", L"C:\\s\\a.txt", 10, 777, OwnPlacements::kKeepMs + 1, false},
  };
  for (const Case& c : cases) {
    OwnPlacements placements;
    placements.Remember(L"C:\\s\\a.txt", 10, 777, 5000);
    // The placement is at 5000, so "too late" asks at 5000 + kKeepMs + 1, one millisecond past the
    // window.
    EXPECT_EQ(c.known, placements.Take(c.path, c.size, c.writeTime, 5000 + c.after)) << c.what;
    // A report of its path answers it, as placed or not; another file's leaves it.
    const bool answered = std::wstring(c.path) != L"C:\\s\\b.txt";
    EXPECT_EQ(!answered, placements.Take(L"C:\\s\\a.txt", 10, 777, 5000)) << c.what;
  }
}

TEST(OwnPlacementsTest, TheLatestPlacementOfAPathCountsAndOnlyTheLatestAreKept) {
  OwnPlacements placements;
  // Remembering a path again replaces its placement, so the old size and time (10, 1) no longer
  // match.
  placements.Remember(L"C:\\s\\a.txt", 10, 1, 1);
  placements.Remember(L"C:\\s\\a.txt", 20, 2, 2);
  EXPECT_FALSE(placements.Take(L"C:\\s\\a.txt", 10, 1, 3));
  placements.Remember(L"C:\\s\\a.txt", 10, 1, 4);
  placements.Remember(L"C:\\s\\a.txt", 20, 2, 4 + OwnPlacements::kKeepMs);
  // The first one's time ran out; the second one's did not.
  EXPECT_TRUE(placements.Take(L"C:\\s\\a.txt", 20, 2, 5 + OwnPlacements::kKeepMs));

  // Past twice kKeepMs every earlier placement has run out, so only the loop's entries count.
  const uint64_t now = 10 + 2 * OwnPlacements::kKeepMs;
  for (size_t i = 0; i <= OwnPlacements::kMostKept; ++i) placements.Remember(std::to_wstring(i), 1, 1, now);
  // The loop keeps kMostKept + 1 entries at one time, so the first, "0", goes for the cap alone.
  EXPECT_FALSE(placements.Take(L"0", 1, 1, now));
  EXPECT_TRUE(placements.Take(L"1", 1, 1, now));
  EXPECT_TRUE(placements.Take(std::to_wstring(OwnPlacements::kMostKept), 1, 1, now));
}

}  // namespace
