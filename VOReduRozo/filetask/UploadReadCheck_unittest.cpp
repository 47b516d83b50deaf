#include "VOReduRozo/filetask/UploadReadCheck.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Util/testing/ScopedTempDir.h"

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

// The whole file, or one byte past the limit; nothing while a writer holds the file open.
TEST(UploadReadCheckTest, ReadWholeFileReadsOneContentWithWritersKeptOut) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::wstring path = dir.path() + L"\\f.txt";
  const struct {
    const char* content;
    uint64_t limit;
    const char* read;
  } cases[] = {{"", 10, ""}, {"hello", 10, "hello"}, {"0123456789", 10, "0123456789"}, {"0123456789AB", 10, "0123456789A"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ScopedTempDir::WriteText(path, c.content));
    std::vector<uint8_t> got;
    ASSERT_TRUE(ReadWholeFile(path, c.limit, &got)) << c.content;
    EXPECT_EQ(c.read, std::string(got.begin(), got.end())) << c.content;
  }
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  std::vector<uint8_t> got;
  EXPECT_FALSE(ReadWholeFile(path, 100, &got));
  CloseHandle(writer);
  EXPECT_FALSE(ReadWholeFile(dir.path() + L"\\missing.txt", 100, &got));
}

// The cache copy of a larger file: the content whole across blocks, nothing while a writer holds
// the file, nothing (and no copy) for a file that is not there.
TEST(UploadReadCheckTest, CopyForUploadCopiesOneContentWithWritersKeptOut) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::wstring path = dir.path() + L"\\doc.bin", copy = dir.path() + L"\\copy.bin";
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 7);
  ASSERT_TRUE(ScopedTempDir::WriteText(path, content));
  ASSERT_TRUE(CopyForUpload(path, copy));
  std::vector<uint8_t> got;
  ASSERT_TRUE(ReadWholeFile(copy, content.size(), &got));
  EXPECT_TRUE(std::string(got.begin(), got.end()) == content);

  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_FALSE(CopyForUpload(path, copy));
  CloseHandle(writer);

  DeleteFileW(copy.c_str());
  EXPECT_FALSE(CopyForUpload(dir.path() + L"\\missing.bin", copy));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(copy.c_str()));
}

}  // namespace
