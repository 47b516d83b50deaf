/*
 * Feeds ReadShellLinkRecord byte buffers shaped like records from another process. It also checks
 * IsAcceptableSyncRoot against drive, relative, UNC and device paths.
 */
#include "shellext/ShellLinkRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace shellext {
namespace {

using shell_link::ShellPathRecord;

struct RecordCase {
  const char* name;
  ULONG_PTR kind;
  std::vector<uint8_t> bytes;  // the record as sent
  bool null_data;
  RecordCheck expected;
};

std::vector<uint8_t> PathRecordBytes(int32_t value, const std::wstring& path) {
  ShellPathRecord record = {};
  record.value = value;
  // At most 259 characters are copied into the zeroed record, so the last slot always stays a
  // terminator. The 259-character case fills the path right up to it.
  path.copy(record.path, shell_link::kShellRecordPathChars - 1);
  const auto* begin = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(begin, begin + sizeof record);
}

std::vector<uint8_t> Unterminated() {
  // Every byte is nonzero, so none of the path's characters is a terminator.
  std::vector<uint8_t> bytes(sizeof(ShellPathRecord), 0x41);
  return bytes;
}

TEST(ShellLinkRecordsTest, ChecksSizeAndTerminatorBeforeReading) {
  const auto good = PathRecordBytes(2, L"C:\\Sync\\a.txt");
  auto longer = good;
  // The extra zero bytes keep the path terminated, so only the size check can reject it.
  longer.resize(good.size() + 100, 0);
  // Kinds 3 and 4 need exactly 4 bytes, so the empty and 8-byte forms fail on size. Kinds 5 and 0
  // fail as unknown even with a well-formed path record. A null pointer fails on size even when
  // cbData is right.
  const RecordCase cases[] = {
      {"state", 1, good, false, RecordCheck::kAccepted},
      {"root", 2, PathRecordBytes(1, L"C:\\Sync"), false, RecordCheck::kAccepted},
      {"full-length path", 1, PathRecordBytes(0, std::wstring(259, L'x')), false, RecordCheck::kAccepted},
      {"short", 1, std::vector<uint8_t>(good.begin(), good.begin() + 10), false, RecordCheck::kWrongSize},
      {"oversized", 2, longer, false, RecordCheck::kWrongSize},
      {"no data", 1, good, true, RecordCheck::kWrongSize},
      {"unterminated", 1, Unterminated(), false, RecordCheck::kUnterminated},
      {"pause", 3, {3, 0, 0, 0}, false, RecordCheck::kAccepted},
      {"continue", 4, {4, 0, 0, 0}, false, RecordCheck::kAccepted},
      // The tray-agent's requests share the numbers and carry nothing: no record.
      {"pause without data", 3, {}, true, RecordCheck::kWrongSize},
      {"continue without data", 4, {}, true, RecordCheck::kWrongSize},
      {"pause of 8 bytes", 3, {3, 0, 0, 0, 0, 0, 0, 0}, false, RecordCheck::kWrongSize},
      {"unknown", 5, good, false, RecordCheck::kUnknownKind},
      {"zero", 0, good, false, RecordCheck::kUnknownKind},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;  // a buffer exactly as long as the record
    // The fields are kind, byte count and pointer, in COPYDATASTRUCT's order.
    COPYDATASTRUCT data = {c.kind, DWORD(bytes.size()), c.null_data ? nullptr : bytes.data()};
    ShellLinkRecord record;
    EXPECT_EQ(c.expected, ReadShellLinkRecord(data, &record)) << c.name;
  }
}

TEST(ShellLinkRecordsTest, CopiesValueAndPath) {
  // Non-ASCII characters must come through as the same wide characters.
  auto bytes = PathRecordBytes(2, L"C:\\Sync\\文件.txt");
  COPYDATASTRUCT data = {1, DWORD(bytes.size()), bytes.data()};
  ShellLinkRecord record;
  ASSERT_EQ(RecordCheck::kAccepted, ReadShellLinkRecord(data, &record));
  EXPECT_EQ(1u, record.kind);
  EXPECT_EQ(2, record.value);
  EXPECT_EQ(L"C:\\Sync\\文件.txt", record.path);
}

struct RootCase {
  const wchar_t* root;
  bool accepted;
};

TEST(ShellLinkRecordsTest, SyncRootIsAnAbsolutePathOnAFixedDrive) {
  // '/' after the drive counts as a separator, while "C:" and "C:Sync" lack one. The cases expect
  // C: to be a fixed drive on the test machine and Q: not to be.
  const RootCase cases[] = {
      {L"C:\\Sync", true},         {L"c:/Sync", true},        {L"C:\\", true},
      {L"", false},                {L"C:", false},            {L"C:Sync", false},
      {L"Sync", false},            {L"\\Sync", false},        {L"\\\\server\\share\\Sync", false},
      {L"\\\\?\\C:\\Sync", false}, {L"Q:\\NoSuchDrive", false}, {L"1:\\Sync", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.accepted, IsAcceptableSyncRoot(c.root)) << c.root;
}

}  // namespace
}  // namespace shellext
