/*
 * Tests the two exports' use counting, the export table of the shipped DLL, and the manager's
 * upload and download slots. The export test works on the process-wide instance. The slot tests
 * build managers directly, with FakeOptions replacing the upload engine, download worker and
 * install folder, so each result can be traced to a fake.
 */
#include "transfer/DiskTransferMgr.h"

#include <gtest/gtest.h>

#include <set>

#include "transfer/testing/FakeDovEngine.h"
#include "Util/testing/TestProgram.h"

namespace DiskTransfer {
namespace {

TEST(DiskTransferExportsTest, CreateAndDestroyAreCounted) {
  // The use count is process-wide, so this test needs it at zero on entry and leaves it at zero.
  ASSERT_EQ(0, DiskTransferMgrUseCount());
  EXPECT_EQ(0, DestroyDiskTransferMgr());  // without a create: nothing happens
  EXPECT_EQ(0, DiskTransferMgrUseCount());

  // Two creates give one manager and a count of 2. The first destroy leaves 1, the second deletes
  // the manager, and a third stays at 0.
  IDiskTransferMgr* first = CreateDiskTransferMgr();
  IDiskTransferMgr* second = CreateDiskTransferMgr();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(1, DestroyDiskTransferMgr());
  EXPECT_EQ(first, CDiskTransferMgr::Instance());  // still alive
  EXPECT_EQ(0, DestroyDiskTransferMgr());
  EXPECT_EQ(nullptr, CDiskTransferMgr::Instance());
  EXPECT_EQ(0, DestroyDiskTransferMgr());
  EXPECT_EQ(0, DiskTransferMgrUseCount());

  // A fresh create after all that starts a new manager.
  ASSERT_NE(nullptr, CreateDiskTransferMgr());
  EXPECT_EQ(0, DestroyDiskTransferMgr());
}

// The shipped DLL's export table holds exactly the two functions.
TEST(DiskTransferExportsTest, DllExportsExactlyTheTwoFunctions) {
  std::wstring path = TestProgramFolder() + L"\\LumoTransfer.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  ASSERT_NE(nullptr, dll) << GetLastError();
  auto base = reinterpret_cast<const uint8_t*>(dll);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // Walks the loaded image's PE headers: e_lfanew leads from the DOS header to the NT headers, and
  // their export data directory gives the export table's offset from the module base.
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(0u, dir.VirtualAddress);
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  // Both the function count and the name count must be 2, so there is no export reachable by
  // ordinal alone.
  EXPECT_EQ(2u, exports->NumberOfFunctions);
  ASSERT_EQ(2u, exports->NumberOfNames);
  // AddressOfNames holds name offsets; each is added to the base to read the name.
  auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::set<std::string> found = {reinterpret_cast<const char*>(base + names[0]),
                                 reinterpret_cast<const char*>(base + names[1])};
  EXPECT_EQ((std::set<std::string>{"CreateDiskTransferMgr", "DestroyDiskTransferMgr"}), found);

  typedef IDiskTransferMgr* (*CreateFn)();
  typedef int (*DestroyFn)();
  auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(dll, "CreateDiskTransferMgr")));
  auto destroy = reinterpret_cast<DestroyFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DestroyDiskTransferMgr")));
  ASSERT_TRUE(create && destroy);
  // The DLL keeps its own count, apart from the one linked into this test program, so its first
  // destroy returns 0.
  EXPECT_EQ(0, destroy());
  ASSERT_NE(nullptr, create());
  EXPECT_EQ(0, destroy());
  FreeLibrary(dll);
}

// A download worker that accepts every call. It hands out ids 1, 2 and so on, reports each id at
// once through onAssigned, records removed ids, and keeps the last limit, mode and proxy type;
// mode and type stay -1 until they are set.
class NullWorker : public Download::CIDownload {
 public:
  int Add(const Download::DownloadTaskRecord&, int* taskId, const std::function<void(int)>& onAssigned) override {
    *taskId = ++next;
    if (onAssigned) onAssigned(next);
    return 1;
  }
  int RemoveByUrl(const std::wstring&) override { return 1; }
  int Remove(int taskId) override {
    removed.push_back(taskId);
    return 1;
  }
  int SetSpeedLimit(int v) override {
    limit = v;
    return 1;
  }
  int SetSecondSetting(int) override { return 1; }
  int SetSpeedMode(int v) override {
    mode = v;
    return 1;
  }
  int SetProxy(const Download::ProxyInfo& p) override {
    proxyType = static_cast<int>(p.type);
    return 1;
  }
  int Started() override { return 1; }
  int FindByUrl(const std::wstring&, Download::DownloadTaskEntry*) override { return 0; }
  int FindByTaskId(int, Download::DownloadTaskEntry*) override { return 0; }
  int next = 0, limit = 0, mode = -1, proxyType = -1;
  std::vector<int> removed;
};

class NullDownCallback : public CFileDownCallback {
 public:
  void OnDownloadComplete(int) override {}
  void OnDownloadProgress(uint64_t, uint64_t, uint32_t) override {}
  void OnDownloadFileSize(uint64_t) override {}
  void OnDownloadFilePath(const std::wstring&) override {}
};

class NullUpCallback : public CFileUploadCallback {
 public:
  void OnUploadComplete(int, int, uint64_t, uint64_t) override {}
  void OnUploadProgress(uint64_t, uint64_t, uint32_t) override {}
};

TransferMgrOptions FakeOptions(testing::FakeDovEngine* engine, NullWorker** worker, int* workersMade) {
  TransferMgrOptions o;
  // A null engine makes initialisation fail, which leaves a manager whose upload wrapper has no
  // engine.
  o.initUploadEngine = [engine](CDovWrapper* w) { return engine && w->InitWithEngine(engine); };
  // Each worker built is exposed through *worker and counted in *workersMade, so a test can check
  // that the downloader is made only once.
  o.downloadWorker = [worker, workersMade](Download::CDownloadNotify*, uint32_t, const std::wstring&) {
    auto w = std::make_unique<NullWorker>();
    *worker = w.get();
    ++*workersMade;
    return std::unique_ptr<Download::CIDownload>(std::move(w));
  };
  o.installDir = [] { return std::wstring(L"C:\\Suite"); };
  return o;
}

TEST(DiskTransferMgrTest, UploadSlotsReturnZeroOnSuccessAndOneWithoutEngine) {
  testing::FakeDovEngine engine;
  NullWorker* worker = nullptr;
  int made = 0;
  NullUpCallback cb;
  int index = 0, out = 0, code = 0;
  {
    CDiskTransferMgr mgr(FakeOptions(&engine, &worker, &made));
    mgr.Start();
    // Size halves 5 and 1 make a 4294967301-byte upload; 101 is the index this path gives with the
    // fake engine.
    EXPECT_EQ(0, mgr.StartUpload(L"127.0.0.1", 80, L"AB", std::wstring(40, L'0'), L"d", L"C:\\f", &index, 5, 1, &cb));
    EXPECT_EQ(101, index);
    EXPECT_EQ(0, mgr.StopUpload(index, &code));
    EXPECT_EQ(0, mgr.ResumeUpload(L"127.0.0.1", 80, L"AB", std::wstring(40, L'0'), L"d", L"C:\\f", 0, &index, 5, 0,
                                  &cb));
    EXPECT_EQ(0, mgr.QueueUpload(L"C:\\q", &index, &cb));
    EXPECT_EQ(0, mgr.RemoveUpload(index, &out));
    EXPECT_EQ(0, mgr.SetUploadSetting1(5));
    EXPECT_EQ(0, mgr.SetUploadSetting2(6));
  }
  // Start still runs without an engine, but every upload slot then returns 1.
  CDiskTransferMgr none(FakeOptions(nullptr, &worker, &made));
  none.Start();
  EXPECT_EQ(1, none.StartUpload(L"h", 80, L"AB", L"", L"d", L"C:\\f", &index, 5, 0, &cb));
  EXPECT_EQ(1, none.ResumeUpload(L"h", 80, L"AB", L"", L"d", L"C:\\f", 0, &index, 5, 0, &cb));
  EXPECT_EQ(1, none.QueueUpload(L"C:\\q", &index, &cb));
  EXPECT_EQ(1, none.RemoveUpload(1, &out));
  EXPECT_EQ(1, none.StopUpload(1, &code));
  EXPECT_EQ(1, none.SetUploadSetting1(5));
  EXPECT_EQ(1, none.SetUploadSetting2(5));
}

TEST(DiskTransferMgrTest, DownloadSlots) {
  NullWorker* worker = nullptr;
  int made = 0;
  CDiskTransferMgr mgr(FakeOptions(nullptr, &worker, &made));
  mgr.Start();
  // Speed slots never create the downloader.
  EXPECT_EQ(0, mgr.SetDownloadSpeedLimit(100));
  EXPECT_EQ(0, mgr.SetDownloadSpeedMode(1));
  EXPECT_EQ(0, made);

  Download::ProxyInfo proxy;
  // SetProxy creates the one worker and passes it the default proxy's type. With no upload engine
  // the upload side counts as accepted, so SetProxy returns 0.
  EXPECT_EQ(0, mgr.SetProxy(&proxy));
  EXPECT_EQ(1, made);
  EXPECT_EQ(5, worker->proxyType);
  // With a worker in place, the speed slots reach it and return 1.
  EXPECT_EQ(1, mgr.SetDownloadSpeedLimit(100));
  EXPECT_EQ(100, worker->limit);
  EXPECT_EQ(1, mgr.SetDownloadSpeedMode(1));
  EXPECT_EQ(1, worker->mode);

  NullDownCallback cb;
  DownTask task;
  int id = 0;
  // NullWorker assigns id 1 and reports it through onAssigned, which is how the callback's
  // m_nDownTaskId becomes 1.
  EXPECT_EQ(0, mgr.StartDownload(&task, &id, &cb));
  EXPECT_EQ(1, id);
  EXPECT_EQ(1, cb.m_nDownTaskId);
  // Resume takes the same add path and gets the next id, 2.
  EXPECT_EQ(0, mgr.ResumeDownload(&task, &id, &cb));
  EXPECT_EQ(2, id);
  // Pause and stop both reach Remove, in call order.
  EXPECT_EQ(0, mgr.PauseDownload(1));
  EXPECT_EQ(0, mgr.StopDownload(2));
  EXPECT_EQ((std::vector<int>{1, 2}), worker->removed);
  EXPECT_EQ(0u, mgr.Downloads()->SignalCount());
  // Every slot reused the downloader that SetProxy made.
  EXPECT_EQ(1, made);
}

}  // namespace
}  // namespace DiskTransfer
