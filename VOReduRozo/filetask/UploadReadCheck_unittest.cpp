#include "VOReduRozo/filetask/UploadReadCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadReadCheckTest, OnlyAFileThatStayedStillWasReadWhole) {
  const FileLook still{1000, 77};
  struct Case {
    const char* what;
    FileLook after;
    uint64_t hashed;
    uint64_t copied;
    bool changed;
  } cases[] = {
      {"still", still, 1000, 1000, false},
      // A write in progress: the time was set when it began, the bytes still land.
      {"grew, same time", {1500, 77}, 1000, 1000, true},
      {"digests over a part", still, 524, 1000, true},
      {"copy longer than the digests", still, 1000, 1500, true},
      {"copy shorter", still, 1000, 999, true},
      {"rewritten at the same size", {1000, 78}, 1000, 1000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.changed, ChangedWhileRead(still, c.after, c.hashed, c.copied)) << c.what;
  }
}

}  // namespace
