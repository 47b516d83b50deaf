#include "transfer/TransferCodes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DiskTransfer {
namespace {

TEST(TransferCodesTest, UploadErrorMap) {
  const struct {
    int engine;
    int expected;
  } cases[] = {{0, 6}, {2, 8}, {3, 9}, {30102, 12}, {30112, 13}, {1, 7}, {4, 7}, {-1, 7}, {30103, 7}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, MapUploadError(c.engine)) << "engine error " << c.engine;
}

// The downloader's final status as the caller finally sees it, through both mappings.
TEST(TransferCodesTest, ComposedDownloadMap) {
  const struct {
    int downloader;
    int expected;
  } cases[] = {{0, 2}, {1, 3}, {8, 3}, {5, 4}, {22, 5}, {7, 3}, {-1, 3}, {100, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, MapWorkerStatus(MapDownloaderStatus(c.downloader))) << "status " << c.downloader;
  }
}

TEST(TransferCodesTest, WorkerStatusMap) {
  const struct {
    int worker;
    int expected;
  } cases[] = {{0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {99, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, MapWorkerStatus(c.worker)) << "worker status " << c.worker;
}

TEST(TransferCodesTest, SmallFileMark) {
  EXPECT_TRUE(IsSmallDownload(0));
  EXPECT_TRUE(IsSmallDownload(204800));
  EXPECT_FALSE(IsSmallDownload(204801));
  EXPECT_FALSE(IsSmallDownload(0x100000000ull));           // 4 GiB: high word set
  EXPECT_FALSE(IsSmallDownload(0x100000000ull + 100));     // low word small, high word set
}

TEST(TransferCodesTest, DigestDecoding) {
  uint8_t digest[20];
  DecodeDigestHex("0A", digest);
  EXPECT_EQ(0x0A, digest[0]);
  EXPECT_EQ(0, digest[1]);

  DecodeDigestHex("a9993e364706816aba3e25717850c26c9cd0d89d", digest);
  const uint8_t abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                           0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(0, memcmp(abc, digest, 20));

  // 41 characters: refused, the digest stays zero.
  memset(digest, 0x55, sizeof(digest));
  DecodeDigestHex(std::string(41, 'F'), digest);
  for (uint8_t b : digest) EXPECT_EQ(0, b);

  // A stray character ends the decoding; what came before stays.
  DecodeDigestHex("ABCDxZ12", digest);
  EXPECT_EQ(0xAB, digest[0]);
  EXPECT_EQ(0xCD, digest[1]);
  EXPECT_EQ(0, digest[2]);
}

TEST(TransferCodesTest, BareFileNames) {
  const struct {
    const wchar_t* name;
    bool bare;
  } cases[] = {{L"a.txt", true},   {L"..x", true},       {L"", false},     {L".", false},
               {L"..", false},     {L"a\\b", false},     {L"a/b", false},  {L"c:x", false},
               {L"a\tb", false},   {L"x\x7f", false},    {L"\x4e2d.txt", true}};
  for (const auto& c : cases) EXPECT_EQ(c.bare, IsBareFileName(std::wstring(c.name))) << "case " << &c - cases;
}

TEST(TransferCodesTest, ReplaceFileName) {
  EXPECT_EQ(L"C:\\cache\\new.bin", ReplaceFileName(std::wstring(L"C:\\cache\\old.bin"), std::wstring(L"new.bin")));
  EXPECT_EQ(L"new.bin", ReplaceFileName(std::wstring(L"old.bin"), std::wstring(L"new.bin")));
  EXPECT_EQ("d\\n", ReplaceFileName(std::string("d\\o"), std::string("n")));
}

}  // namespace
}  // namespace DiskTransfer
