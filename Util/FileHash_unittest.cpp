#include "Util/FileHash.h"

#include <gtest/gtest.h>

#include <vector>

#include "Util/testing/ScopedTempDir.h"

namespace {

constexpr uint64_t kSmallView = 64 * 1024;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 7;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return v;
}

// Sizes around the view boundaries, with 64 KiB views: the last view is full, short, a single
// byte; above 1 MiB SHA-1 runs on its own thread.
TEST(FileHashTest, MatchesTheDigestsOfTheContentAcrossViewBoundaries) {
  ScopedTempDir dir;
  const size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536, 3 * 65536 + 1, 20 * 65536 + 1, 32 * 65536};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> content = Pattern(n);
    const std::wstring path = dir.Child(L"f.bin");
    ASSERT_TRUE(ScopedTempDir::WriteFile(path, content));
    uint8_t want_md5[kMd5DigestSize], want_sha1[kSha1DigestSize];
    ComputeMd5(content.data(), content.size(), want_md5);
    ComputeSha1(content.data(), content.size(), want_sha1);

    uint64_t size = 12345;
    uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
    ASSERT_EQ(1, FileHashWithViewSize(path, kSmallView, &size, md5, sha1));
    EXPECT_EQ(n, size);
    EXPECT_EQ(BytesToHexW(want_md5, 16), BytesToHexW(md5, 16));
    EXPECT_EQ(BytesToHexW(want_sha1, 20), BytesToHexW(sha1, 20));

    ASSERT_EQ(1, FileHash(path, &size, md5, sha1));
    EXPECT_EQ(BytesToHexW(want_md5, 16), BytesToHexW(md5, 16));
    EXPECT_EQ(BytesToHexW(want_sha1, 20), BytesToHexW(sha1, 20));
  }
}

TEST(FileHashTest, EmptyFileGivesTheDigestsOfNoInput) {
  ScopedTempDir dir;
  const std::wstring path = dir.Child(L"empty");
  ASSERT_TRUE(ScopedTempDir::WriteFile(path, {}));
  uint64_t size = 99;
  uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
  ASSERT_EQ(1, FileHash(path, &size, md5, sha1));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(L"D41D8CD98F00B204E9800998ECF8427E", BytesToHexW(md5, 16));
  EXPECT_EQ(L"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", BytesToHexW(sha1, 20));
}

TEST(FileHashTest, FailuresReturnZero) {
  ScopedTempDir dir;
  uint64_t size = 0;
  uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
  EXPECT_EQ(0, FileHash(dir.Child(L"missing"), &size, md5, sha1));
  EXPECT_EQ(0, FileHash(dir.path(), &size, md5, sha1));  // a folder

  const std::wstring path = dir.Child(L"f");
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "abc"));
  EXPECT_EQ(0, FileHashWithViewSize(path, 0, &size, md5, sha1));
  EXPECT_EQ(0, FileHashWithViewSize(path, 4096, &size, md5, sha1));  // not a mapping granule
}

// A file that another program holds open for writing is still hashed, and the hash leaves no
// handle behind: the file can be deleted right after.
TEST(FileHashTest, SharesTheFileAndReleasesIt) {
  ScopedTempDir dir;
  const std::wstring path = dir.Child(L"busy");
  ASSERT_TRUE(ScopedTempDir::WriteFile(path, Pattern(3 * 65536 + 5)));
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  uint64_t size = 0;
  uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
  EXPECT_EQ(1, FileHashWithViewSize(path, kSmallView, &size, md5, sha1));
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
