/*
 * Stands in for the protocol client. Each recorded command method first appends its id under the
 * lock, then runs the matching closure or returns 255. The lock covers only the two logs, which
 * tests read as copies while engine threads may still be calling. The closures are read without
 * the lock, so set them before the engine can call.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VOReduRozo/engine/EngineServices.h"

// A protocol client whose file, directory, listing and session commands are closures set by the test; every
// other command fails with result 255 (not connected). Records which commands were asked, in order (Connect 3,
// Disconnect 4, the rest by command id).
class FakeRemote : public DiskNetWork::IRemoteInterface {
 public:
  // Each closure fills the response it is given, and its return value becomes the command's result
  // code.
  std::function<uint8_t(const DiskNetWork::CUpLoadReq&, DiskNetWork::CUpLoadResult&)> upload;
  std::function<uint8_t(const DiskNetWork::CUpLoadContReq&, DiskNetWork::CContUpLoadResp&)> contUpload;
  std::function<uint8_t(const DiskNetWork::CUpLoadCommitReq&, DiskNetWork::CUpLoadCommitResp&)> commit;
  std::function<uint8_t(const DiskNetWork::CDownLoadReq&, DiskNetWork::CDownLoadResp&)> download;
  std::function<uint8_t(const DiskNetWork::CDeleteFileReq&, DiskNetWork::CommResp&)> deleteFile;
  std::function<uint8_t(const DiskNetWork::CMoveFileReq&, DiskNetWork::CMoveFileResp&)> moveFile;
  std::function<uint8_t(const DiskNetWork::CRenameFileReq&, DiskNetWork::CRenameFileResp&)> renameFile;
  std::function<uint8_t(const DiskNetWork::CCreateDirReq&, DiskNetWork::CCreateDirResp&)> createDir;
  std::function<uint8_t(const DiskNetWork::CDeleteDirReq&, DiskNetWork::CDeleteDirResp&)> deleteDir;
  std::function<uint8_t(const DiskNetWork::CRenameDirReq&, DiskNetWork::CRenameDirResp&)> renameDir;
  std::function<uint8_t(const DiskNetWork::CMoveDirReq&, DiskNetWork::CMoveDirResp&)> moveDir;
  std::function<uint8_t(const DiskNetWork::CGetListReq&, DiskNetWork::CGetListResp&)> getDirList;
  std::function<uint8_t(const DiskNetWork::CVersionReq&, DiskNetWork::CGetChangeListResp&)> getChangeList;
  // Session commands (the engine object's tests); without a closure, 255 as the rest.
  std::function<uint8_t(DiskNetWork::CLogInResult&)> login;
  std::function<uint8_t(DiskNetWork::CommResult&)> logout;
  // Receives the engine's heartbeat callback and its interval in seconds.
  std::function<uint8_t(DiskNetWork::CHeartbeatCallBack*, uint32_t)> startHeartbeat;

  // Returns a copy, so a test can inspect it while engine threads keep recording.
  std::vector<int> Commands() {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
  }

  // Configuration calls are ignored and not recorded.
  void SetConfig(const DiskNetWork::RemoteConfigBlock*) override {}
  void SetServerHost(const wchar_t*) override {}
  // What SetProxy was told, in order.
  struct ProxyCall {
    // The proxy type as passed, the host (empty for a null host), and the port.
    int type;
    std::wstring host;
    uint16_t port;
  };
  std::vector<ProxyCall> Proxies() {
    std::lock_guard<std::mutex> hold(lock_);
    return proxies_;
  }
  // Always succeeds. A null host is stored as an empty string, and the last two arguments are
  // dropped.
  bool SetProxy(int type, const wchar_t* host, uint16_t port, const wchar_t*, const wchar_t*) override {
    std::lock_guard<std::mutex> hold(lock_);
    proxies_.push_back({type, host ? host : L"", port});
    return true;
  }
  // Always true, even though unscripted commands that follow still return 255.
  bool Connect() override {
    Record(3);
    return true;
  }
  void Disconnect() override { Record(4); }
  // The command is recorded before the closure runs, so a failed login still appears in
  // Commands().
  uint8_t Login(DiskNetWork::CLogInResult* r) override {
    Record(128);
    return login ? login(*r) : kNotConnected;
  }
  uint8_t Logout(DiskNetWork::CommResult* r) override {
    Record(130);
    return logout ? logout(*r) : kNotConnected;
  }
  bool NotImplemented(void*) override { return false; }
  // Request and response are dereferenced, so the caller must pass both non-null.
  uint8_t UpLoad(const DiskNetWork::CUpLoadReq* q, DiskNetWork::CUpLoadResult* r) override {
    return Call(168, upload, *q, *r);
  }
  uint8_t ContUpLoad(const DiskNetWork::CUpLoadContReq* q, DiskNetWork::CContUpLoadResp* r) override {
    return Call(170, contUpload, *q, *r);
  }
  uint8_t MoveFile(const DiskNetWork::CMoveFileReq* q, DiskNetWork::CMoveFileResp* r) override {
    return Call(146, moveFile, *q, *r);
  }
  uint8_t MoveDir(const DiskNetWork::CMoveDirReq* q, DiskNetWork::CMoveDirResp* r) override {
    return Call(148, moveDir, *q, *r);
  }
  uint8_t DeleteFile(const DiskNetWork::CDeleteFileReq* q, DiskNetWork::CommResp* r) override {
    return Call(142, deleteFile, *q, *r);
  }
  uint8_t RenameFile(const DiskNetWork::CRenameFileReq* q, DiskNetWork::CRenameFileResp* r) override {
    return Call(154, renameFile, *q, *r);
  }
  uint8_t CreateDir(const DiskNetWork::CCreateDirReq* q, DiskNetWork::CCreateDirResp* r) override {
    return Call(140, createDir, *q, *r);
  }
  uint8_t DeleteDir(const DiskNetWork::CDeleteDirReq* q, DiskNetWork::CDeleteDirResp* r) override {
    return Call(144, deleteDir, *q, *r);
  }
  uint8_t CommitFile(const DiskNetWork::CUpLoadCommitReq* q, DiskNetWork::CUpLoadCommitResp* r) override {
    return Call(138, commit, *q, *r);
  }
  uint8_t RenameDir(const DiskNetWork::CRenameDirReq* q, DiskNetWork::CRenameDirResp* r) override {
    return Call(156, renameDir, *q, *r);
  }
  // These three are neither recorded nor scriptable; they always return 255.
  uint8_t GetFileInfo(const DiskNetWork::CommonRequest*, DiskNetWork::CommResult*) override { return kNotConnected; }
  uint8_t GetDirInfo(const DiskNetWork::CommonRequest*, DiskNetWork::CommResult*) override { return kNotConnected; }
  uint8_t GetVersion(const DiskNetWork::CommonRequest*, DiskNetWork::CommResult*) override { return kNotConnected; }
  uint8_t GetChangeList(const DiskNetWork::CVersionReq* q, DiskNetWork::CGetChangeListResp* r) override {
    return Call(166, getChangeList, *q, *r);
  }
  uint8_t GetDirList(const DiskNetWork::CGetListReq* q, DiskNetWork::CGetListResp* r) override {
    return Call(164, getDirList, *q, *r);
  }
  uint8_t DownLoad(const DiskNetWork::CDownLoadReq* q, DiskNetWork::CDownLoadResp* r) override {
    return Call(172, download, *q, *r);
  }
  // Not recorded; always 255.
  uint8_t LogInfoUserDirectory(uint32_t, const wchar_t*) override { return kNotConnected; }
  // Recorded as 173 (start) and -173 (stop).
  uint8_t StartHeartbeat(DiskNetWork::CHeartbeatCallBack* callback, uint32_t seconds) override {
    Record(173);
    return startHeartbeat ? startHeartbeat(callback, seconds) : kNotConnected;
  }
  // Records -173 and reports success even when no heartbeat was started.
  bool StopHeartbeat() override {
    Record(-173);
    return true;
  }
  // Ignored and not recorded.
  void SetServers(const wchar_t*, uint32_t, const wchar_t*, uint32_t) override {}

 private:
  static constexpr uint8_t kNotConnected = 255;

  void Record(int command) {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.push_back(command);
  }

  // Q and R are deduced from the closure field's type. The handler runs after Record has released
  // the lock, so a closure may call Commands() or Proxies() without deadlock.
  template <class Q, class R>
  uint8_t Call(int command, const std::function<uint8_t(const Q&, R&)>& handler, const Q& q, R& r) {
    Record(command);
    return handler ? handler(q, r) : kNotConnected;
  }

  // Guards commands_ and proxies_ only.
  std::mutex lock_;
  std::vector<int> commands_;
  std::vector<ProxyCall> proxies_;
};
