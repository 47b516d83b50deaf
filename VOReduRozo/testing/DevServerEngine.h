#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Util/HexText.h"
#include "Util/testing/ScopedTestSettings.h"
#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/ScriptedTransfer.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"
#include "network/client/RemoteInterfaceClient.h"
#include "network/testing/RemoteInterfaceTestFixture.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "transfer/engines/upload/DovUploadJob.h"
#include "transfer/engines/vantle/VantleDownloadJob.h"
#include "transfer/VantleInterfaces.h"

// The engine against the development storage server, for end-to-end tests of the tasks: a
// fresh server and account (the test account's number), the real protocol client signed in, the
// engine's threads and task manager with the real task kinds, and a transfer manager whose
// transfers run our own upload and download engines' jobs against the server's content
// endpoints (or the one the test gives, such as LumoTransfer itself). One per test; the test's
// thread drives it.
class DevServerEngine {
 public:
  static constexpr uint32_t kAccountNumber = 10001;  // TestAccount::kAccount

  DevServerEngine() = default;
  ~DevServerEngine() { Stop(); }

  // Call from the test's SetUp with ASSERT_TRUE. `transfer`, when given, outlives Stop().
  bool Start(IDiskTransferMgr* transfer = nullptr) {
    if (!server_.Start()) return Fail("development server: " + server_.last_error());
    const std::string credential = server_.AddAccount(kAccountNumber, "secret");
    if (credential.empty()) return Fail("no account");
    settings_.SetDword(settings::Scope::kProduct, L"NetTimeoutMs", 5000);
    settings_.SetString(settings::Scope::kProduct, L"MainServerHost", server_.host_port_w());
    if (!DiskNetWork::testing_support::HexToConfig(kAccountNumber, credential, &config_)) return Fail("credential");
    client_.reset(new DiskNetWork::CRemotInterface());
    client_->SetConfig(&config_);
    DiskNetWork::CLogInResult login;
    if (!client_->Connect() || client_->Login(&login) != 0 || login.status != 0) return Fail("login");
    CurrentLogin::GetInstance()->SetSpace(login.total_space ? login.total_space : (1ull << 34), login.used_space);
    transfer_.uploadOutcome = [this](const ScriptedTransfer::Upload& upload, CFileUploadCallback* callback) {
      DiskTransfer::DovUploadRequest request;
      request.host = Narrow(upload.data.serverAddress);
      request.port = static_cast<uint16_t>(upload.data.serverPort);
      request.uploadKeyHex = Narrow(upload.data.uploadKeyHex);
      request.sha1Hex = Narrow(upload.data.sha1Hex);
      request.localPath = upload.data.localPath;
      if (upload.fromMemory) {
        request.body = std::make_shared<const std::vector<char>>(upload.body.begin(), upload.body.end());
      }
      // As LumoTransfer does: a resumed upload first asks the server what it holds.
      request.resume = upload.resumed;
      std::atomic<bool> stop{false};
      std::vector<char> buffer;
      const DiskTransfer::DovUploadResult result = DiskTransfer::RunDovUpload(
          request, stop,
          [&](uint64_t total, uint64_t done) {
            callback->OnUploadProgress(total, done, 0);
            if (uploadProgress) uploadProgress(callback, done, &stop);
          },
          nullptr, &buffer);
      return result.error == 0 ? 6 : 1;
    };
    transfer_.downloadOutcome = [](const DownTask& task, CFileDownCallback* callback) {
      DiskTransfer::VantleDownloadRequest request;
      request.url = Narrow(task.url);
      request.cookie = Narrow(task.cookie);
      request.localPath = task.localPath;
      request.expectedSize = task.fileSize;
      // As LumoTransfer does: the digest is checked as the bytes arrive and handed on.
      std::vector<uint8_t> digest;
      if (HexToBytes(Narrow(task.sha1Hex), &digest) && digest.size() == sizeof(request.digest)) {
        std::memcpy(request.digest, digest.data(), digest.size());
      }
      std::atomic<bool> stop{false};
      DiskTransfer::VantleDownloadEvents events;
      events.size = [](uint64_t) {};
      events.progress = [](uint32_t, uint32_t) {};
      events.digest = [callback](uint64_t size, const uint8_t sha1[20]) { callback->OnDownloadDigest(size, sha1); };
      DiskTransfer::WorkerScratch scratch;
      const int status = DiskTransfer::RunVantleDownload(request, stop, nullptr, events, nullptr, &scratch);
      return status == DiskTransfer::kDlStatusOk ? 2 : 7;
    };
    SetEngineRemoteInterface(client_.get());
    SetEngineTransferMgr(transfer ? transfer : &transfer_);
    manager_.reset(new TaskMgrForTest(&factory_));
    return manager_->ready() || Fail("task manager");
  }

  void Stop() {
    manager_.reset();
    transfer_.Join();
    SetEngineRemoteInterface(nullptr);
    SetEngineTransferMgr(nullptr);
    if (client_) client_->Disconnect();
    client_.reset();
    server_.Stop();
  }

  // Queues a task on thread 1 (the engine's front door does the same).
  void Push(CSyncTask* task) { manager_->Push(task); }
  // Waits until the task manager's queue is empty (every task and its children done).
  bool Settle(DWORD timeout_ms = 60000) { return manager_->Settle(timeout_ms); }

  // Called on the upload's thread with what the server holds after each step of an upload that
  // runs through this engine's own transfer manager (not one the test gave); setting `stop` ends
  // the upload there. Set before the upload starts.
  std::function<void(CFileUploadCallback* task, uint64_t held, std::atomic<bool>* stop)> uploadProgress;

  devserver::AdminClient& admin() { return server_.admin(); }
  uint16_t server_port() const { return server_.port(); }
  // The server's log: a line per request, "upload PUT key ... offset <n> length <n> -> held <n>"
  // for each chunk of content.
  std::wstring server_log_path() const { return server_.data_dir() + L"\\server.log"; }
  DiskNetWork::CRemotInterface* client() { return client_.get(); }
  CTaskMgr* manager() { return manager_->get(); }
  ScriptedTransfer& transfer() { return transfer_; }
  const std::string& error() const { return error_; }

  static std::string Narrow(const std::wstring& text) {
    std::string out;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(n > 0 ? n : 0);
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
  }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  ScopedTestSettings settings_;
  devserver::DevServerProcess server_;
  DiskNetWork::RemoteConfigBlock config_;
  std::unique_ptr<DiskNetWork::CRemotInterface> client_;
  ScriptedTransfer transfer_;
  CSyncTaskFactory factory_;
  std::unique_ptr<TaskMgrForTest> manager_;
  std::string error_;
};
