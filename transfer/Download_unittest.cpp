#include "transfer/Download.h"
#include "Util/CodePage.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <mutex>

#include "transfer/DownloadDispatcher.h"
#include "transfer/testing/FakeDownloader.h"

namespace DiskTransfer {
namespace Download {
namespace {

using testing::FakeDownloaderFactory;
using testing::FakeDownloaderLog;

// Records what the worker tells its facade (called on the test thread or the worker thread).
class RecordingNotify : public CDownloadNotify {
 public:
  void OnFileSize(int taskId, uint64_t size) override { Add("size " + std::to_string(taskId) + " " + std::to_string(size)); }
  void OnFilePath(int taskId, const std::wstring& path) override {
    Add("path " + std::to_string(taskId) + " " + WideToMultiByte(path, CP_ACP));
  }
  void OnProgress(int taskId, int permille, int speed) override {
    Add("progress " + std::to_string(taskId) + " " + std::to_string(permille) + " " + std::to_string(speed));
  }
  void OnComplete(int taskId, int status) override {
    Add("complete " + std::to_string(taskId) + " " + std::to_string(status));
  }
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
  std::mutex lock;
  std::vector<std::string> events;
};

DownloadTaskRecord Record(const std::wstring& url, const std::wstring& path = L"C:\\cache\\AB_01") {
  DownloadTaskRecord r;
  r.url = url;
  r.localPath = path;
  r.text3 = L"dovcookie=77";
  r.fileSize = 1000;
  return r;
}

class DownloadWorkerTest : public ::testing::Test {
 protected:
  DownloadWorkerTest()
      : log_(std::make_shared<FakeDownloaderLog>()),
        worker_(&notify_, 0x6B2F91D4, L"C:\\Install", FakeDownloaderFactory(log_), kPollOff) {}

  // Waits until every command posted so far has run.
  void Drain() {
    worker_.RunOnWorker([](CDownloadDispatcher*) {});
  }
  int Add(const DownloadTaskRecord& r) {
    int id = 0;
    worker_.Add(r, &id, nullptr);
    Drain();
    return id;
  }
  // Raises a downloader event for the task that the engine knows by `handle`.
  void Raise(int eventId, uint32_t handle, void* data) { log_->events->OnDownloadEvent(eventId, handle, data); }

  RecordingNotify notify_;
  std::shared_ptr<FakeDownloaderLog> log_;
  CDownload worker_;
};

TEST_F(DownloadWorkerTest, AddHandsTheRequestToTheEngineAndRelaysEvents) {
  int id = Add(Record(L"http://h/dov_handler/01/a"));
  EXPECT_EQ(1, id);
  EXPECT_EQ(1, worker_.Started());
  EXPECT_EQ(1, log_->enginesCreated);
  ASSERT_EQ(1u, log_->requests.size());
  const DownloadRequest& r = log_->requests[0];
  uint32_t taskId = r.taskId, clientId = r.clientId;  // packed fields: copied, never referenced
  EXPECT_EQ(1u, taskId);
  EXPECT_EQ("dovcookie=77", ReadField(r.text3, sizeof(r.text3)));
  EXPECT_EQ("C:\\cache\\AB_01", ReadField(r.localPath, sizeof(r.localPath)));
  EXPECT_EQ(0x6B2F91D4u, clientId);
  EXPECT_EQ("start http://h/dov_handler/01/a", log_->Last());

  uint32_t handle = log_->nextHandle;
  uint64_t size = 1000;
  Raise(95, handle, &size);
  ProgressRecord progress = {};
  progress.speed = 300;
  progress.permille = 250;
  Raise(91, handle, &progress);
  int status = 22;
  Raise(89, handle, &status);
  Raise(89, handle, &status);  // the task is finished: a repeat finds nothing
  std::vector<std::string> expected = {"size 1 1000", "progress 1 250 300", "complete 1 4"};
  EXPECT_EQ(expected, notify_.Events());
}

TEST_F(DownloadWorkerTest, SecondTaskForARunningUrlFailsWithoutReachingTheDownloader) {
  int first = Add(Record(L"http://h/u"));
  int second = Add(Record(L"http://h/u"));
  EXPECT_EQ(1u, log_->Count("add "));
  std::vector<std::string> expected = {"complete " + std::to_string(second) + " 1"};
  EXPECT_EQ(expected, notify_.Events());

  worker_.Remove(first);
  Drain();
  EXPECT_EQ("remove http://h/u", log_->Last());
  int third = Add(Record(L"http://h/u"));
  EXPECT_EQ(2u, log_->Count("add "));
  EXPECT_EQ(1u, notify_.Events().size());
  EXPECT_NE(third, first);
}

TEST_F(DownloadWorkerTest, FinishedUrlMayBeAddedAgain) {
  Add(Record(L"http://h/u"));
  int ok = 0;
  Raise(89, log_->nextHandle, &ok);
  Add(Record(L"http://h/u"));
  EXPECT_EQ(2u, log_->Count("add "));
}

TEST_F(DownloadWorkerTest, AddsWithoutUrlOrPathFail) {
  int a = Add(Record(L""));
  int b = Add(Record(L"http://h/v", L""));
  std::vector<std::string> expected = {"complete " + std::to_string(a) + " 1", "complete " + std::to_string(b) + " 1"};
  EXPECT_EQ(expected, notify_.Events());
  EXPECT_EQ(0u, log_->Count("add "));
}

TEST_F(DownloadWorkerTest, RefusedByTheDownloaderCompletesAsFailed) {
  log_->refuseAdds = true;
  int id = Add(Record(L"http://h/r"));
  std::vector<std::string> expected = {"complete " + std::to_string(id) + " 1"};
  EXPECT_EQ(expected, notify_.Events());
  worker_.RunOnWorker([](CDownloadDispatcher* d) { EXPECT_EQ(0u, d->TaskCount()); });
}

TEST_F(DownloadWorkerTest, FileNameEventAcceptsOnlyBareNames) {
  int id = Add(Record(L"http://h/n", L"C:\\cache\\AB_01"));
  uint32_t handle = log_->nextHandle;
  char evil[] = "..\\..\\Windows\\evil.dll";
  Raise(75, handle, evil);
  char dots[] = "..";
  Raise(75, handle, dots);
  char good[] = "a.txt";
  Raise(75, handle, good);
  std::vector<std::string> expected = {"path " + std::to_string(id) + " C:\\cache\\a.txt"};
  EXPECT_EQ(expected, notify_.Events());

  int bare = Add(Record(L"http://h/m", L"relative"));
  char other[] = "b.txt";
  Raise(75, log_->nextHandle, other);
  EXPECT_EQ("path " + std::to_string(bare) + " b.txt", notify_.Events().back());
}

TEST_F(DownloadWorkerTest, RemovedTaskHearsNothingAndSettingsReachTheEngine) {
  int id = Add(Record(L"http://h/x"));
  uint32_t handle = log_->nextHandle;
  worker_.Remove(id);
  worker_.SetSpeedLimit(64);
  worker_.SetSpeedMode(1);
  ProxyInfo proxy;
  proxy.host = L"proxy.local";
  worker_.SetProxy(proxy);
  Drain();
  int status = 0;
  Raise(89, handle, &status);
  EXPECT_TRUE(notify_.Events().empty());
  EXPECT_EQ(1u, log_->Count("limit 64"));
  EXPECT_EQ(1u, log_->Count("mode 1"));
  EXPECT_EQ(1u, log_->Count("proxy proxy.local"));
}

// The dispatcher's reload after a lost server, driven directly on the worker thread.
TEST(DownloadDispatcherTest, ThirdLossEndsOnTheEngineWithTasksAndSettings) {
  auto log = std::make_shared<FakeDownloaderLog>();
  log->serverAvailable = true;
  RecordingNotify notify;
  CDownload worker(&notify, 1, L"", FakeDownloaderFactory(log), kPollOff);
  int id = 0;
  worker.Add(Record(L"http://h/keep"), &id, nullptr);
  worker.SetSpeedLimit(100);
  worker.RunOnWorker([&](CDownloadDispatcher* d) {
    ASSERT_NE(nullptr, d);
    EXPECT_FALSE(d->EngineInUse());
    EXPECT_EQ(1u, d->TaskCount());
    for (int loss = 1; loss <= 3; ++loss) {
      d->Reload();
      EXPECT_TRUE(d->Initialized());
      EXPECT_EQ(loss == 3, d->EngineInUse()) << "loss " << loss;
      EXPECT_EQ(1u, d->TaskCount());
    }
  });
  EXPECT_EQ(3, log->serversCreated);
  EXPECT_EQ(1, log->enginesCreated);
  EXPECT_EQ(4u, log->Count("add http://h/keep"));
  EXPECT_EQ(4u, log->Count("limit 100"));
  EXPECT_TRUE(notify.Events().empty());

  // The task still reports under its own id through the engine's handle.
  int status = 0;
  log->events->OnDownloadEvent(89, log->nextHandle, &status);
  std::vector<std::string> expected = {"complete " + std::to_string(id) + " 0"};
  EXPECT_EQ(expected, notify.Events());
}

TEST(DownloadDispatcherTest, TaskRefusedOnReloadCompletesAsFailed) {
  auto log = std::make_shared<FakeDownloaderLog>();
  RecordingNotify notify;
  CDownload worker(&notify, 1, L"", FakeDownloaderFactory(log), kPollOff);
  int id = 0;
  worker.Add(Record(L"http://h/lost"), &id, nullptr);
  worker.RunOnWorker([&](CDownloadDispatcher* d) {
    log->refuseAdds = true;
    d->Reload();
    EXPECT_EQ(0u, d->TaskCount());
  });
  std::vector<std::string> expected = {"complete " + std::to_string(id) + " 1"};
  EXPECT_EQ(expected, notify.Events());
}

// The worker's poll finds the lost server by a failing speed-limit call and reloads.
TEST(DownloadDispatcherTest, PollReloadsAfterALostServer) {
  auto log = std::make_shared<FakeDownloaderLog>();
  log->serverAvailable = true;
  RecordingNotify notify;
  CDownload worker(&notify, 1, L"", FakeDownloaderFactory(log), 1);
  int id = 0;
  worker.Add(Record(L"http://h/p"), &id, nullptr);
  worker.RunOnWorker([](CDownloadDispatcher*) {});
  {
    std::lock_guard<std::mutex> hold(log->lock);
    log->serverBroken = true;  // the server dies; a new one cannot be created either
  }
  for (int i = 0; i < 5000 && worker.PollInterval() != kPollOff; ++i) Sleep(1);
  EXPECT_EQ(kPollOff, worker.PollInterval());  // on the engine now: no more polling
  worker.RunOnWorker([](CDownloadDispatcher* d) { EXPECT_TRUE(d->EngineInUse()); });
  EXPECT_EQ(1, worker.Started());
  EXPECT_EQ(1, log->enginesCreated);
}

// The dispatcher's thread is in the multithreaded apartment of its own accord, not merely by
// another thread's: the server road creates COM objects there.
TEST(DownloadDispatcherTest, TheWorkerThreadEntersCom) {
  auto log = std::make_shared<FakeDownloaderLog>();
  RecordingNotify notify;
  CDownload worker(&notify, 1, L"", FakeDownloaderFactory(log), kPollOff);
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  HRESULT hr = E_FAIL;
  worker.RunOnWorker([&](CDownloadDispatcher* d) {
    ASSERT_NE(nullptr, d);
    hr = CoGetApartmentType(&type, &qualifier);
  });
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(APTTYPE_MTA, type);
  EXPECT_EQ(APTTYPEQUALIFIER_NONE, qualifier);  // not the implicit apartment of a thread that never entered
}

// A downloader call that hangs must not hang the shut-down: the worker waits a bounded time,
// then lets the thread end on its own, which it does safely once the call returns.
TEST(DownloadWorkerShutdownTest, AHangingDownloaderCallDoesNotHangTheShutdown) {
  auto log = std::make_shared<FakeDownloaderLog>();
  RecordingNotify notify;
  std::unique_ptr<CDownload> worker(new CDownload(&notify, 1, L"", FakeDownloaderFactory(log), kPollOff, 300));
  int id = 0;
  worker->Add(Record(L"http://h/slow"), &id, nullptr);
  worker->RunOnWorker([](CDownloadDispatcher*) {});
  log->Hold();
  worker->SetSpeedLimit(5);  // the worker thread now waits inside the downloader
  for (int i = 0; i < 5000 && log->Count("limit 5") == 0; ++i) Sleep(1);
  ASSERT_EQ(1u, log->Count("limit 5"));

  const DWORD before = GetTickCount();
  worker.reset();
  const DWORD took = GetTickCount() - before;
  EXPECT_GE(took, 250u);
  EXPECT_LT(took, 4000u);

  // The call returns: the left thread removes its task, releases the downloader and ends.
  log->Release();
  for (int i = 0; i < 10000 && log->Count("release engine") == 0; ++i) Sleep(1);
  EXPECT_EQ(1u, log->Count("remove http://h/slow"));
  EXPECT_EQ(1u, log->Count("release engine"));
  EXPECT_TRUE(notify.Events().empty());
}

TEST(DownloadDispatcherTest, EnginePathFromFolder) {
  EXPECT_EQ(L"Vantle.dll", EnginePathForFolder(L""));
  EXPECT_EQ(L"Vantle.dll", EnginePathForFolder(L"\\\\"));
  EXPECT_EQ(L"C:\\Suite\\Vantle.dll", EnginePathForFolder(L"C:\\Suite\\"));
  EXPECT_EQ(L"C:\\Suite\\Vantle.dll", EnginePathForFolder(L"\\C:\\Suite"));
}

}  // namespace
}  // namespace Download
}  // namespace DiskTransfer
