#include "transfer/VUDownloader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DiskTransfer {
namespace {

class RecordingDownCallback : public CFileDownCallback {
 public:
  void OnDownloadComplete(int result) override {
    ++completions;
    lastResult = result;
  }
  void OnDownloadProgress(uint64_t total, uint64_t done, uint32_t speed) override {
    ++progress;
    lastTotal = total;
    lastDone = done;
    lastSpeed = speed;
  }
  void OnDownloadFileSize(uint64_t size) override { lastSize = size; }
  void OnDownloadFilePath(const std::wstring& path) override { lastPath = path; }
  int completions = 0, progress = 0, lastResult = 0;
  uint64_t lastTotal = 0, lastDone = 0, lastSize = 0;
  uint32_t lastSpeed = 0;
  std::wstring lastPath;
};

// A worker that runs synchronously on the caller's thread.
class FakeWorker : public Download::CIDownload {
 public:
  explicit FakeWorker(Download::CDownloadNotify* notify) : notify_(notify) {}
  int Add(const Download::DownloadTaskRecord& record, int* taskId,
          const std::function<void(int)>& onAssigned) override {
    lastRecord = record;
    if (refuse) return 0;
    int id = ++nextId;
    if (taskId) *taskId = id;
    if (onAssigned) onAssigned(id);
    if (completeInsideAdd) notify_->OnComplete(id, 1);
    return 1;
  }
  int RemoveByUrl(const std::wstring&) override { return 1; }
  int Remove(int taskId) override {
    removed.push_back(taskId);
    return 1;
  }
  int SetSpeedLimit(int) override { return 1; }
  int SetSecondSetting(int) override { return 1; }
  int SetSpeedMode(int) override { return 1; }
  int SetProxy(const Download::ProxyInfo&) override { return 1; }
  int Started() override { return 1; }
  int FindByUrl(const std::wstring&, Download::DownloadTaskEntry*) override { return 0; }
  int FindByTaskId(int, Download::DownloadTaskEntry*) override { return 0; }

  Download::CDownloadNotify* notify_;
  Download::DownloadTaskRecord lastRecord;
  bool refuse = false;
  bool completeInsideAdd = false;
  int nextId = 0;
  std::vector<int> removed;
};

class VUDownloaderTest : public ::testing::Test {
 protected:
  VUDownloaderTest()
      : downloader_(L"C:\\Install", [this](Download::CDownloadNotify* notify, uint32_t clientId,
                                            const std::wstring& folder) {
          clientId_ = clientId;
          folder_ = folder;
          auto w = std::make_unique<FakeWorker>(notify);
          worker_ = w.get();
          return w;
        }) {}

  DownTask Task(uint64_t size = 3) {
    DownTask t;
    t.localPath = L"C:\\sync\\.Lumo.Cache\\AB_01";
    t.url = L"http://127.0.0.1:5000/dov_handler/00FF/a.txt";
    t.cookie = L"dovcookie=1234";
    t.sha1Hex = L"0A";
    t.fileSize = size;
    return t;
  }

  FakeWorker* worker_ = nullptr;
  uint32_t clientId_ = 0;
  std::wstring folder_;
  CVUDownloader downloader_;
};

TEST_F(VUDownloaderTest, CreatesItsWorkerWithClientIdAndFolder) {
  ASSERT_NE(nullptr, worker_);
  EXPECT_EQ(0x6B2F91D4u, clientId_);
  EXPECT_EQ(L"C:\\Install", folder_);
}

TEST_F(VUDownloaderTest, CompletionFromInsideTheAddIsDelivered) {
  worker_->completeInsideAdd = true;
  RecordingDownCallback cb;
  DownTask task = Task();
  int id = 0;
  EXPECT_EQ(0, downloader_.Add(&task, &id, &cb));
  EXPECT_EQ(1, id);
  EXPECT_EQ(1, cb.m_nDownTaskId);
  EXPECT_EQ(1, cb.completions);
  EXPECT_EQ(3, cb.lastResult);
  EXPECT_EQ(0u, downloader_.SignalCount());
}

TEST_F(VUDownloaderTest, NotificationsReachTheCallback) {
  RecordingDownCallback cb;
  DownTask task = Task(3);
  int id = 0;
  ASSERT_EQ(0, downloader_.Add(&task, &id, &cb));
  downloader_.OnFileSize(id, 3);
  EXPECT_EQ(3u, cb.lastSize);
  downloader_.OnFilePath(id, L"C:\\x\\y");
  EXPECT_EQ(L"C:\\x\\y", cb.lastPath);
  downloader_.OnProgress(id, 500, 77);
  EXPECT_EQ(3u, cb.lastTotal);
  EXPECT_EQ(1u, cb.lastDone);  // 3 * 500 / 1000
  EXPECT_EQ(77u, cb.lastSpeed);
  downloader_.OnComplete(id, 4);
  EXPECT_EQ(5, cb.lastResult);
  downloader_.OnComplete(id, 0);  // the signal is gone: nothing more
  EXPECT_EQ(1, cb.completions);
}

TEST_F(VUDownloaderTest, ProgressIsExactForHugeFiles) {
  RecordingDownCallback cb;
  DownTask task = Task(0xFFFFFFFFFFFFull);
  int id = 0;
  ASSERT_EQ(0, downloader_.Add(&task, &id, &cb));
  downloader_.OnProgress(id, 999, 0);
  EXPECT_EQ(0xFFFFFFFFFFFFull / 1000 * 999 + 0xFFFFFFFFFFFFull % 1000 * 999 / 1000, cb.lastDone);
}

TEST_F(VUDownloaderTest, RemovedTaskHearsNothingMore) {
  RecordingDownCallback cb;
  DownTask task = Task();
  int id = 0;
  ASSERT_EQ(0, downloader_.Add(&task, &id, &cb));
  EXPECT_EQ(0, downloader_.Remove(id));
  ASSERT_EQ(1u, worker_->removed.size());
  downloader_.OnProgress(id, 10, 1);
  downloader_.OnComplete(id, 0);
  EXPECT_EQ(0, cb.completions);
  EXPECT_EQ(0, cb.progress);
}

TEST_F(VUDownloaderTest, RefusedAddLeavesNoSignal) {
  worker_->refuse = true;
  RecordingDownCallback cb;
  DownTask task = Task();
  int id = 0;
  EXPECT_EQ(1, downloader_.Add(&task, &id, &cb));
  EXPECT_EQ(0u, downloader_.SignalCount());
}

TEST_F(VUDownloaderTest, RecordTakesTheTaskFields) {
  RecordingDownCallback cb;
  DownTask task = Task(204800);
  task.extra = L"four";
  int id = 0;
  ASSERT_EQ(0, downloader_.Add(&task, &id, &cb));
  const Download::DownloadTaskRecord& r = worker_->lastRecord;
  EXPECT_EQ(task.url, r.url);
  EXPECT_EQ(task.localPath, r.localPath);
  EXPECT_EQ(L"four", r.text2);
  EXPECT_EQ(L"dovcookie=1234", r.text3);
  EXPECT_TRUE(r.text4.empty() && r.text5.empty());
  EXPECT_EQ(1, r.smallFile);
  EXPECT_EQ(0x0A, r.digest[0]);
  EXPECT_EQ(204800u, r.fileSize);

  task.fileSize = 204801;
  ASSERT_EQ(0, downloader_.Add(&task, &id, &cb));
  EXPECT_EQ(0, worker_->lastRecord.smallFile);
}

TEST(VUDownloaderNoWorkerTest, SlotsFail) {
  CVUDownloader downloader(L"", [](Download::CDownloadNotify*, uint32_t, const std::wstring&) {
    return std::unique_ptr<Download::CIDownload>();
  });
  DownTask task;
  int id = 0;
  EXPECT_EQ(1, downloader.Add(&task, &id, nullptr));
  EXPECT_EQ(1, downloader.Remove(1));
  Download::ProxyInfo proxy;
  EXPECT_EQ(1, downloader.SetProxy(&proxy));
}

}  // namespace
}  // namespace DiskTransfer
