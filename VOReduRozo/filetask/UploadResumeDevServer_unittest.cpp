// The upload road end to end against the development storage server, through our upload
// engine's job: an upload cut off half way keeps its resume record, and the next run of the file
// continues it (continue request 170 with the stored DOV key) from what the server holds.
#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/testing/DevServerEngine.h"
#include "network/codec/ProtocolCodes.h"
#include "transfer/testing/EngineInstall.h"

namespace {

constexpr uint32_t kAccount = DevServerEngine::kAccountNumber;
constexpr uint64_t kMiB = 1024 * 1024;

// One content chunk as the server's log tells it.
struct ChunkPut {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t held = 0;  // what the server holds after it
};

// The server writes its log while the test reads it.
std::string ReadSharedFile(const std::wstring& path) {
  std::string text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read != 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// Every chunk the server took so far, in order: "upload PUT key <k> offset <n> length <n> -> held <n>".
std::vector<ChunkPut> ChunksPut(const std::wstring& log_path) {
  std::vector<ChunkPut> chunks;
  std::istringstream lines(ReadSharedFile(log_path));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("upload PUT key ");
    if (at == std::string::npos) continue;
    std::istringstream fields(line.substr(at + 15));
    std::string key, offset_word, length_word, arrow, held_word;
    ChunkPut chunk;
    if (fields >> key >> offset_word >> chunk.offset >> length_word >> chunk.length >> arrow >> held_word >>
        chunk.held) {
      chunks.push_back(chunk);
    }
  }
  return chunks;
}

class UploadResumeDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()) << engine_.error(); }
  void TearDown() override { engine_.Stop(); }

  // One run of the upload road for a file added here, on this thread, as the task manager runs it.
  int Upload(const std::wstring& path) {
    scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(kDiskEventAdded, path)));
    const int result = task->LocalAddFile(1);
    engine_.transfer().Join();  // the transfer's thread may still call back; the task outlives it
    return result;
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  DevServerEngine engine_;
};

TEST_F(UploadResumeDevServerTest, ACancelledUploadResumesFromWhatTheServerHolds) {
  const std::string content = DiskTransfer::testing::PatternBytes(5 * kMiB + 123, 41);
  const std::wstring path = account_.Path(L"big.bin");
  ASSERT_TRUE(ScopedTempDir::WriteText(path, content));

  // The first run is cancelled once the server holds two chunks; the upload stops there.
  bool cut = false;
  engine_.uploadProgress = [&cut](CFileUploadCallback* task, uint64_t held, std::atomic<bool>* stop) {
    if (cut || held < 2 * kMiB) return;
    cut = true;
    dynamic_cast<CFileSyncTask*>(task)->Cancel();
    *stop = true;
  };
  core_log::ScopedLogCapture log;
  EXPECT_EQ(0, Upload(path));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(log.Contains("Upload Cancelled"));
  UploadFileRecord kept;
  ASSERT_TRUE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, kept));
  EXPECT_EQ(2 * kMiB, kept.ullHaveUploadedSize);
  const std::vector<ChunkPut> first = ChunksPut(engine_.server_log_path());
  ASSERT_FALSE(first.empty());
  const uint64_t held = first.back().held;
  EXPECT_EQ(2 * kMiB, held);

  // The later run continues: the content goes on from the server's offset, chunk after chunk,
  // each at exactly what the server holds (a chunk from anywhere else would be refused with 409).
  engine_.uploadProgress = nullptr;
  ASSERT_EQ(1, Upload(path));
  const std::vector<ChunkPut> all = ChunksPut(engine_.server_log_path());
  ASSERT_GT(all.size(), first.size());
  const std::vector<ChunkPut> second(all.begin() + first.size(), all.end());
  EXPECT_EQ(held, second.front().offset);
  uint64_t expected_offset = held;
  for (const ChunkPut& chunk : second) {
    EXPECT_EQ(expected_offset, chunk.offset);
    EXPECT_EQ(chunk.offset + chunk.length, chunk.held);
    expected_offset = chunk.held;
  }
  EXPECT_EQ(content.size(), second.back().held);

  std::map<uint16_t, uint32_t> counts;
  ASSERT_TRUE(engine_.admin().CommandCounts(&counts));
  EXPECT_EQ(1u, counts[DiskNetWork::CMD_UPLOAD_REQ]);
  EXPECT_EQ(1u, counts[DiskNetWork::CMD_CONT_UPDLOAD_REQ]);
  EXPECT_EQ(1u, counts[DiskNetWork::CMD_COMMIT_FILE_REQ]);
  std::string on_server;
  ASSERT_TRUE(engine_.admin().Get(kAccount, "/big.bin", &on_server));
  EXPECT_TRUE(on_server == content) << on_server.size() << " bytes on the server";
  EXPECT_FALSE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, kept));
}

}  // namespace
