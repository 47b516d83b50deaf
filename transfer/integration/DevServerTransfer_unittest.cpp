// LumoTransfer and our engines against the development storage server: keys and cookies come
// from the server's own upload and download replies, content is checked on the server; uploads
// and downloads go through the chosen proxy (a recording HTTP CONNECT proxy).

#include <gtest/gtest.h>

#include <cstring>

#include "Util/Digest.h"
#include "network/testing/RecordingConnectProxy.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "transfer/DiskTransferMgr.h"
#include "transfer/testing/EngineInstall.h"
#include "transfer/testing/FakeContentServer.h"
#include "transfer/testing/TransferWaiters.h"

namespace DiskTransfer {
namespace {
namespace dev_server_transfer_test {

using namespace testing;
using namespace DiskNetWork;

const uint32_t kAccount = 10001;
constexpr size_t kOneMiB = 1024 * 1024;

std::wstring HexW(const uint8_t* bytes, size_t n) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class DevServerTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_ = new ScopedEngineInstall(); }
  static void TearDownTestSuite() {
    delete install_;
    install_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(install_->ok()) << install_->error();
    ASSERT_TRUE(server_.Start()) << server_.last_error();
    credential_ = server_.AddAccount(kAccount, "secret", 1ull << 32);
    ASSERT_FALSE(credential_.empty());
    client_.reset(new devserver::ProtocolTestClient(server_.port(), kAccount, credential_));
    TransferMgrOptions options;
    options.speedIntervalMs = 10;
    mgr_ = std::make_unique<CDiskTransferMgr>(options);
    mgr_->Start();
    ASSERT_TRUE(mgr_->Uploads()->HasEngine());
  }
  void TearDown() override {
    mgr_.reset();
    client_.reset();
    server_.Stop();
  }

  // The upload reply of the server for a new file in the root folder.
  CUpLoadResult RequestUpload(const std::wstring& name, const std::string& content) {
    CUpLoadReq up;
    up.parent_id = 1;
    ComputeMd5(content.data(), content.size(), up.md5);
    ComputeSha1(content.data(), content.size(), up.sha1);
    up.file_size = content.size();
    up.file_name = name;
    CUpLoadResult granted;
    client_->Call(CMD_UPLOAD_REQ, &up, &granted);
    return granted;
  }

  int Commit(const std::wstring& name, const std::string& content, const CUpLoadResult& granted) {
    CGetListReq list;
    list.dir_id = 1;
    list.dir_name = std::to_wstring(kAccount);
    CGetListResp listing;
    client_->Call(CMD_GET_DIR_LIST_REQ, &list, &listing);
    CUpLoadCommitReq commit;
    commit.parent_id = 1;
    commit.file_name = name;
    commit.par_dir_version = listing.dir_version;
    ComputeMd5(content.data(), content.size(), commit.md5);
    ComputeSha1(content.data(), content.size(), commit.sha1);
    commit.file_size = content.size();
    commit.dov_key = granted.dov_key;
    CUpLoadCommitResp resp;
    client_->Call(CMD_COMMIT_FILE_REQ, &commit, &resp);
    return resp.status;
  }

  int Upload(const CUpLoadResult& granted, const std::string& sha, const std::wstring& path, uint64_t size,
             UploadWaiter* cb, int* index, bool resume) {
    std::wstring key = HexW(granted.upload_key, granted.upload_key_length);
    std::wstring shaW(sha.begin(), sha.end());
    uint32_t lo = static_cast<uint32_t>(size), hi = static_cast<uint32_t>(size >> 32);
    if (resume) {
      return mgr_->ResumeUpload(granted.upload_server_addr, granted.upload_server_port, key, shaW, granted.dov_key,
                                path, 0, index, lo, hi, cb);
    }
    return mgr_->StartUpload(granted.upload_server_addr, granted.upload_server_port, key, shaW, granted.dov_key, path,
                             index, lo, hi, cb);
  }

  // The server's download reply for a file of the root folder.
  CDownLoadResp RequestDownload(const std::wstring& name) {
    CGetListReq list;
    list.dir_id = 1;
    list.dir_name = std::to_wstring(kAccount);
    CGetListResp listing;
    client_->Call(CMD_GET_DIR_LIST_REQ, &list, &listing);
    CDownLoadReq down;
    for (auto& e : listing.entries) {
      if (e.name == name) down.file_id = e.id;
    }
    down.file_name = name;
    down.parent_id = 1;
    down.par_dir_version = listing.dir_version;
    CDownLoadResp granted;
    client_->Call(CMD_DOWNLOAD_REQ, &down, &granted);
    return granted;
  }

  static ScopedEngineInstall* install_;
  devserver::DevServerProcess server_;
  std::string credential_;
  std::unique_ptr<devserver::ProtocolTestClient> client_;
  std::unique_ptr<CDiskTransferMgr> mgr_;
  ScopedTempFolder temp_;
};

ScopedEngineInstall* DevServerTransferTest::install_ = nullptr;

TEST_F(DevServerTransferTest, UploadsFiveMiBThatTheServerCommits) {
  const std::string content = PatternBytes(5 * kOneMiB, 11);
  const std::string sha = Sha1Hex(content);
  const std::wstring path = temp_.File(L"five.bin");
  ASSERT_TRUE(WriteFileBytes(path, content));
  CUpLoadResult granted = RequestUpload(L"five.bin", content);
  ASSERT_EQ(0, granted.status);
  ASSERT_GT(granted.upload_key_length, 0u);

  // Small chunks so that the transfer lasts long enough for the speed timer to report.
  ASSERT_EQ(0, mgr_->SetUploadSetting1(64));
  UploadWaiter cb;
  int index = 0;
  ASSERT_EQ(0, Upload(granted, sha, path, content.size(), &cb, &index, false));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(6, cb.error);
  EXPECT_EQ(content.size(), cb.done);
  EXPECT_GT(cb.progress, 0);
  EXPECT_EQ(0, Commit(L"five.bin", content, granted));
  std::string stored;
  ASSERT_TRUE(server_.admin().Get(kAccount, "/five.bin", &stored)) << server_.admin().last_error();
  EXPECT_EQ(sha, Sha1Hex(stored));
}

TEST_F(DevServerTransferTest, StoppedUploadResumesAndCompletes) {
  const std::string content = PatternBytes(16 * kOneMiB + 5, 12);
  const std::string sha = Sha1Hex(content);
  const std::wstring path = temp_.File(L"stop.bin");
  ASSERT_TRUE(WriteFileBytes(path, content));
  CUpLoadResult granted = RequestUpload(L"stop.bin", content);
  ASSERT_EQ(0, granted.status);

  ASSERT_EQ(0, mgr_->SetUploadSetting1(64));  // 64 KiB chunks: the stop lands long before the end
  UploadWaiter first;
  int index = 0, code = 0;
  ASSERT_EQ(0, Upload(granted, sha, path, content.size(), &first, &index, false));
  ASSERT_TRUE(first.WaitProgress());
  EXPECT_EQ(0, mgr_->StopUpload(index, &code));

  // The server holds a part; the resumed upload asks for it and continues.
  devserver::HttpResult held;
  std::string error;
  const std::string resource = "/dov_upload/" + Narrow(HexW(granted.upload_key, granted.upload_key_length));
  ASSERT_TRUE(devserver::HttpCall("127.0.0.1", server_.port(), "GET", resource, {}, "", &held, &error)) << error;
  EXPECT_EQ(200, held.status);
  EXPECT_LT(std::stoull(held.headers["x-lumo-offset"]), content.size());

  UploadWaiter second;
  int index2 = 0;
  ASSERT_EQ(0, Upload(granted, sha, path, content.size(), &second, &index2, true));
  ASSERT_TRUE(second.WaitComplete());
  EXPECT_EQ(6, second.error);
  EXPECT_EQ(0, first.completions);
  EXPECT_EQ(0, Commit(L"stop.bin", content, granted));
  std::string stored;
  ASSERT_TRUE(server_.admin().Get(kAccount, "/stop.bin", &stored));
  EXPECT_EQ(sha, Sha1Hex(stored));
}

TEST_F(DevServerTransferTest, DownloadsIntoTheCacheWithTheServersCookie) {
  const std::string content = PatternBytes(3 * kOneMiB + 17, 13);
  const std::string sha = Sha1Hex(content);
  ASSERT_TRUE(server_.admin().Put(kAccount, "/d.bin", content)) << server_.admin().last_error();
  CDownLoadResp granted = RequestDownload(L"d.bin");
  ASSERT_EQ(0, granted.status);
  ASSERT_EQ(L"dovcookie", granted.download_cookie_name);

  DownTask task;
  task.localPath = temp_.File(L"6E2F1A_0001");
  task.url = L"http://" + granted.download_server_addr + L"/dov_handler/" +
             HexW(granted.download_url, granted.download_url_length) + L"/d.bin";
  task.sha1Hex = std::wstring(sha.begin(), sha.end());
  task.fileSize = content.size();

  // A wrong cookie is refused by the server and reaches the caller as 5; nothing is written.
  task.cookie = granted.download_cookie_name + L"=0000";
  DownloadWaiter refused;
  int id = 0;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &refused));
  ASSERT_TRUE(refused.WaitComplete());
  EXPECT_EQ(5, refused.result);
  EXPECT_EQ(0, mgr_->StopDownload(id));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(task.localPath.c_str()));

  task.cookie = granted.download_cookie_name + L"=" + granted.download_cookie;
  DownloadWaiter cb;
  ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
  ASSERT_TRUE(cb.WaitComplete());
  EXPECT_EQ(2, cb.result);
  EXPECT_EQ(content.size(), cb.size);
  std::string got;
  ASSERT_TRUE(ReadFileBytes(task.localPath, &got));
  EXPECT_EQ(sha, Sha1Hex(got));
  EXPECT_EQ(0, mgr_->StopDownload(id));
}

// The proxy given to the manager carries the content connections from the next download on: a
// connection kept alive from before is not reused, "none" goes direct again, and a chosen proxy
// with nowhere to go (no port) opens nothing rather than going around it.
TEST_F(DevServerTransferTest, DownloadsGoThroughTheChosenProxy) {
  lumo_test::RecordingConnectProxy proxy;
  const std::string content = PatternBytes(kOneMiB + 5, 14);
  const std::string sha = Sha1Hex(content);
  ASSERT_TRUE(server_.admin().Put(kAccount, "/p.bin", content)) << server_.admin().last_error();
  CDownLoadResp granted = RequestDownload(L"p.bin");
  ASSERT_EQ(0, granted.status);
  DownTask task;
  task.url = L"http://" + granted.download_server_addr + L"/dov_handler/" +
             HexW(granted.download_url, granted.download_url_length) + L"/p.bin";
  task.sha1Hex = std::wstring(sha.begin(), sha.end());
  task.fileSize = content.size();
  task.cookie = granted.download_cookie_name + L"=" + granted.download_cookie;
  int round = 0;
  auto download = [&](int* result) {
    task.localPath = temp_.File(L"p" + std::to_wstring(++round));
    DownloadWaiter cb;
    int id = 0;
    ASSERT_EQ(0, mgr_->StartDownload(&task, &id, &cb));
    ASSERT_TRUE(cb.WaitComplete());
    *result = cb.result;
    EXPECT_EQ(0, mgr_->StopDownload(id));
  };
  auto set_proxy = [&](uint32_t type, uint32_t port) {
    Download::ProxyInfo info;
    info.type = type;
    info.host = type == 5 ? L"" : L"127.0.0.1";
    info.port = port;
    ASSERT_EQ(0, mgr_->SetProxy(&info));
  };
  auto landed = [&] {
    std::string got;
    return ReadFileBytes(task.localPath, &got) && Sha1Hex(got) == sha;
  };

  int result = 0;
  ASSERT_NO_FATAL_FAILURE(download(&result));  // direct: its connection is kept alive
  ASSERT_EQ(2, result);
  EXPECT_TRUE(proxy.requests().empty());

  ASSERT_NO_FATAL_FAILURE(set_proxy(3, proxy.port()));  // HTTP
  ASSERT_NO_FATAL_FAILURE(download(&result));
  EXPECT_EQ(2, result);
  EXPECT_TRUE(landed());
  const std::string server = std::string(granted.download_server_addr.begin(), granted.download_server_addr.end());
  ASSERT_EQ(1u, proxy.requests().size()) << "the kept direct connection was replaced";
  EXPECT_EQ("CONNECT " + server + " HTTP/1.1", proxy.requests()[0]);
  const uint64_t carried = proxy.bytes_up();
  EXPECT_GT(carried, 0u);

  ASSERT_NO_FATAL_FAILURE(set_proxy(3, 0));  // no port: nowhere to go
  ASSERT_NO_FATAL_FAILURE(download(&result));
  EXPECT_NE(2, result);
  EXPECT_FALSE(landed());
  EXPECT_EQ(carried, proxy.bytes_up());

  ASSERT_NO_FATAL_FAILURE(set_proxy(5, 0));  // none
  ASSERT_NO_FATAL_FAILURE(download(&result));
  EXPECT_EQ(2, result);
  EXPECT_TRUE(landed());
  EXPECT_EQ(carried, proxy.bytes_up()) << "direct again";
}

// Uploads take the proxy as downloads do: the upload's content connection goes through the chosen
// proxy (a connection kept alive from before is not reused), "none" goes direct again, and a
// chosen proxy with nowhere to go (no port) opens nothing rather than going around it.
TEST_F(DevServerTransferTest, UploadsGoThroughTheChosenProxy) {
  lumo_test::RecordingConnectProxy proxy;
  int round = 0;
  std::string upload_server;
  // One new file per round, each under its own upload key; *error: the upload's mapped end code.
  auto upload = [&](int* error) {
    const std::wstring name = L"u" + std::to_wstring(++round) + L".bin";
    const std::string content = PatternBytes(kOneMiB + round, 20 + round);
    const std::wstring path = temp_.File(name);
    ASSERT_TRUE(WriteFileBytes(path, content));
    CUpLoadResult granted = RequestUpload(name, content);
    ASSERT_EQ(0, granted.status);
    upload_server = Narrow(granted.upload_server_addr) + ":" + std::to_string(granted.upload_server_port);
    UploadWaiter cb;
    int index = 0;
    ASSERT_EQ(0, Upload(granted, Sha1Hex(content), path, content.size(), &cb, &index, false));
    ASSERT_TRUE(cb.WaitComplete());
    *error = cb.error;
  };
  auto set_proxy = [&](uint32_t type, uint32_t port) {
    Download::ProxyInfo info;
    info.type = type;
    info.host = type == 5 ? L"" : L"127.0.0.1";
    info.port = port;
    ASSERT_EQ(0, mgr_->SetProxy(&info));
  };

  int error = 0;
  ASSERT_NO_FATAL_FAILURE(upload(&error));  // direct: its connection is kept alive
  ASSERT_EQ(6, error);
  EXPECT_TRUE(proxy.requests().empty());

  ASSERT_NO_FATAL_FAILURE(set_proxy(3, proxy.port()));  // HTTP
  ASSERT_NO_FATAL_FAILURE(upload(&error));
  EXPECT_EQ(6, error);
  ASSERT_EQ(1u, proxy.requests().size()) << "the upload went around the proxy";
  EXPECT_EQ("CONNECT " + upload_server + " HTTP/1.1", proxy.requests()[0]);
  const uint64_t carried = proxy.bytes_up();
  EXPECT_GT(carried, kOneMiB);

  ASSERT_NO_FATAL_FAILURE(set_proxy(3, 0));  // no port: nowhere to go
  ASSERT_NO_FATAL_FAILURE(upload(&error));
  EXPECT_NE(6, error);
  EXPECT_EQ(1u, proxy.requests().size());
  EXPECT_EQ(carried, proxy.bytes_up());

  ASSERT_NO_FATAL_FAILURE(set_proxy(5, 0));  // none
  ASSERT_NO_FATAL_FAILURE(upload(&error));
  EXPECT_EQ(6, error);
  EXPECT_EQ(carried, proxy.bytes_up()) << "direct again";
}

}  // namespace dev_server_transfer_test
}  // namespace
}  // namespace DiskTransfer
