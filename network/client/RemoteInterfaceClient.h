// DiskNetWork::CRemotInterface: the protocol client behind IRemoteInterface. It holds the
// account's configuration, the main and heartbeat endpoints (their defaults come from the
// settings), the proxy record and, between Connect and Disconnect, the network context and the
// connection manager.
//
// Threads and locks:
// - Command slots may be called from any thread; the client lock serves them one at a time and
//   is held across the wait for the reply, which is always bounded by the transport's deadline
//   (a completion that never comes ends as NET_SERVER_TIMEOUT).
// - The transport completes requests on its own threads; those never take the client lock. The
//   heartbeat completion (OnComplete) uses only the heartbeat state's own locks, an atomic copy
//   of the account number and the statistics list's own lock.
// - Start/StopHeartbeat are serialised by a lock of their own and never hold the client lock
//   while joining the heartbeat thread or waiting for the final heartbeat's completion.
// - The engine's CHeartbeatCallBack is called under a guard that StopHeartbeat takes before it
//   returns, so no call reaches the engine after StopHeartbeat.
//
// The program uses the one instance of GetInstance, never destroyed; tests make their own.
#ifndef NETWORK_REMOTEINTERFACECLIENT_H_
#define NETWORK_REMOTEINTERFACECLIENT_H_

#include "network/client/RemoteInterface.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/client/CommandStats.h"
#include "network/transport/NetContext.h"
#include "network/codec/PacketHeader.h"
#include "network/client/ReportSink.h"

namespace DiskNetWork {

class CConnectionMgr;
class CProtocol;
class CHeartbeatSink;

class CRemotInterface : public IRemoteInterface, public CNetWorkCallback {
 public:
  static CRemotInterface* GetInstance();

  CRemotInterface();
  ~CRemotInterface() override;
  CRemotInterface(const CRemotInterface&) = delete;
  CRemotInterface& operator=(const CRemotInterface&) = delete;

  void SetConfig(const RemoteConfigBlock* config) override;
  void SetServerHost(const wchar_t* host) override;
  bool SetProxy(int type, const wchar_t* host, uint16_t port, const wchar_t* user, const wchar_t* password) override;
  bool Connect() override;
  void Disconnect() override;
  uint8_t Login(CLogInResult* response) override;
  uint8_t Logout(CommResult* response) override;
  bool NotImplemented(void* unused) override;
  uint8_t UpLoad(const CUpLoadReq* request, CUpLoadResult* response) override;
  uint8_t ContUpLoad(const CUpLoadContReq* request, CContUpLoadResp* response) override;
  uint8_t MoveFile(const CMoveFileReq* request, CMoveFileResp* response) override;
  uint8_t MoveDir(const CMoveDirReq* request, CMoveDirResp* response) override;
  uint8_t DeleteFile(const CDeleteFileReq* request, CommResp* response) override;
  uint8_t RenameFile(const CRenameFileReq* request, CRenameFileResp* response) override;
  uint8_t CreateDir(const CCreateDirReq* request, CCreateDirResp* response) override;
  uint8_t DeleteDir(const CDeleteDirReq* request, CDeleteDirResp* response) override;
  uint8_t CommitFile(const CUpLoadCommitReq* request, CUpLoadCommitResp* response) override;
  uint8_t RenameDir(const CRenameDirReq* request, CRenameDirResp* response) override;
  uint8_t GetFileInfo(const CommonRequest* request, CommResult* response) override;
  uint8_t GetDirInfo(const CommonRequest* request, CommResult* response) override;
  uint8_t GetVersion(const CommonRequest* request, CommResult* response) override;
  uint8_t GetChangeList(const CVersionReq* request, CGetChangeListResp* response) override;
  uint8_t GetDirList(const CGetListReq* request, CGetListResp* response) override;
  uint8_t DownLoad(const CDownLoadReq* request, CDownLoadResp* response) override;
  uint8_t LogInfoUserDirectory(uint32_t dir_id, const wchar_t* name) override;
  uint8_t StartHeartbeat(CHeartbeatCallBack* callback, uint32_t seconds) override;
  bool StopHeartbeat() override;
  void SetServers(const wchar_t* host, uint32_t port, const wchar_t* heartbeat_host, uint32_t heartbeat_port) override;

  // The transport's completion of every heartbeat exchange and push (transport threads).
  void OnComplete(std::shared_ptr<CProtocol> protocol) override;

  // Where the statistics records go (the default sink sends nothing).
  void SetReportSink(std::shared_ptr<ICommandReportSink> sink);

  // Observers, for tests and diagnostics.
  bool connected() const { return connected_.load(); }
  uint32_t heartbeat_interval() const { return heartbeat_interval_.load(); }
  bool heartbeat_running() const { return heartbeat_running_.load(); }
  size_t queued_stats() const { return stats_.size(); }
  std::wstring main_host() const;
  uint16_t main_port() const;
  std::wstring heartbeat_host() const;
  uint16_t heartbeat_port() const;
  NetProxyRecord proxy() const;

  // Test seam: sees every request before the transport does; returning true takes it away from
  // the transport (the interceptor then completes it, or loses it on purpose).
  using SubmitInterceptor =
      std::function<bool(const std::shared_ptr<CProtocol>&, const std::shared_ptr<CNetWorkCallback>&)>;
  void SetSubmitInterceptorForTesting(SubmitInterceptor interceptor);

 private:
  // One log line per line of a key-value dump: a dump can be far longer than one log line holds.
  static void LogDump(const std::string& dump);
  // `deadline_ms` 0: the transport's own deadline for an exchange.
  uint8_t Exchange(uint16_t command, const CommonRequest* request, CommResult* response, uint64_t deadline_ms = 0);
  // The result of an accepted listing or change list whose reply left out a list key.
  static uint8_t ReplyLacksItsList(const CommResult& response);
  // Header, KEY_UIN, access key and main endpoint of a new request; client lock held. False when
  // the main host text is unusable.
  bool PrepareLocked(CProtocol* protocol);
  // The heartbeat endpoint into the protocol's host and port; false when unusable.
  bool SetHeartbeatUrl(CProtocol* protocol);
  // Hands a request to the transport (or completes it with NET_CONN_INVALID_ERROR when there is
  // none). Never under the transport lock while the transport runs.
  void Submit(const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>& callback);
  uint64_t ExchangeDeadlineMs() const;
  void RecordStat(const CommandStatRecord& record);
  void FlushStats();

  bool StopHeartbeatLocked();  // heartbeat_control_ held
  void HeartbeatThread();
  bool SendHeartbeat(bool final_heartbeat, const std::shared_ptr<CNetWorkCallback>& waiter);
  // One completion of the heartbeat request or one push: tells the engine, keeps the statistics.
  void OnHeartbeatReply(const CProtocol& reply);
  void NotifyHeartbeat(const CServiceNotify& notify);
  void NotifyHeartbeatError(int32_t net_result);

  // The client lock (re-entrant: LogInfoUserDirectory calls GetDirList under it).
  std::recursive_mutex lock_;
  std::atomic<bool> connected_{false};
  RemoteConfigBlock config_;
  VUDiskHeader header_template_;
  std::string key_text_;
  NetProxyRecord proxy_;
  std::atomic<uint32_t> account_{0};  // config_.account, for the transport threads

  mutable std::mutex endpoint_lock_;
  std::wstring main_host_;
  uint16_t main_port_;
  std::wstring heartbeat_host_;
  uint16_t heartbeat_port_;

  mutable std::mutex transport_lock_;
  std::shared_ptr<CNetContext> context_;
  std::shared_ptr<CConnectionMgr> manager_;
  SubmitInterceptor interceptor_;

  CCommandStatsList stats_;
  std::mutex sink_lock_;
  std::shared_ptr<ICommandReportSink> sink_;

  // Heartbeat state.
  std::mutex heartbeat_control_;  // Start/Stop, one at a time
  std::thread heartbeat_thread_;
  std::atomic<bool> heartbeat_running_{false};
  std::atomic<bool> heartbeat_stop_{false};
  std::atomic<uint32_t> heartbeat_interval_{0};
  std::mutex wake_lock_;
  std::condition_variable wake_event_;
  bool wake_ = false;
  std::mutex heartbeat_request_lock_;
  std::shared_ptr<CProtocol> heartbeat_request_;
  std::recursive_mutex callback_guard_;
  CHeartbeatCallBack* callback_ = nullptr;
  std::shared_ptr<CHeartbeatSink> heartbeat_sink_;
};

}  // namespace DiskNetWork

#endif  // NETWORK_REMOTEINTERFACECLIENT_H_
