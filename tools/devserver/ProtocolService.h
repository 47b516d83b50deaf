// The storage protocol of the development server: one POST per command on
// "/fcgi-bin/ambercon" (login, logout), "/fcgi-bin/ambersingnal" (every other command) and
// "/Request to HeartbeatServer" (heartbeat). The body is one packet: the 58-byte header, then
// the key-value body enciphered with the protocol key.
//
// Every request is authenticated before anything else: the credential in the request line
// ("VUKey", hex) must belong to the account of the request line ("vunumber"), and the header's
// account number and the body's KEY_UIN must name the same account. A refused request gets a
// reply whose header result code is 1 and changes nothing. Every reply carries KEY_STATUS then
// KEY_UIN, echoes the request's sequence number and command, and writes its keys in the order
// of the client's response class.
//
// Heartbeat connections are remembered per account: when the account's tree changes, each one
// gets a pushed CMD_NOTIFY_CHANGE_REQ (174) reply. Handle runs on the connection's thread; the
// push runs on the thread that changed the tree. Thread-safe.
#ifndef TOOLS_DEVSERVER_PROTOCOLSERVICE_H_
#define TOOLS_DEVSERVER_PROTOCOLSERVICE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/devserver/FaultPlan.h"
#include "tools/devserver/HttpServer.h"
#include "tools/devserver/ServerLog.h"
#include "tools/devserver/Store.h"

namespace devserver {

class ReplyBody;

class ProtocolService {
 public:
  ProtocolService(Store* store, FaultPlan* faults, ServerLog* log);

  // The protocol key of the body cipher, the address handed out for content, and the
  // heartbeat interval the replies announce.
  void SetKey(const std::array<uint8_t, 16>& key) { key_ = key; }
  void SetContentAddress(const std::string& host, uint16_t port);
  void SetHeartbeatSlice(uint16_t seconds) { heartbeat_slice_.store(seconds); }
  uint16_t HeartbeatSlice() const { return heartbeat_slice_.load(); }

  static bool IsProtocolPath(const std::string& path);
  HttpReply Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection);
  void OnConnectionClosed(const std::shared_ptr<HttpConnection>& connection);
  // The tree of `account` changed: push to its heartbeat connections.
  void NotifyChanged(uint32_t account);

  // Requests seen per command (for tests that check what a client sent).
  std::map<uint16_t, uint32_t> Counts();

 private:
  struct Decoded;
  struct Exchange;

  // Builds the HTTP reply carrying `body` for a request header.
  std::string Encode(const Decoded& request, uint16_t command, uint32_t sequence, uint32_t account, uint16_t result,
                     const ReplyBody& body, int drop_key);
  bool Authenticate(const HttpRequest& request, const Decoded& decoded, uint32_t* account, std::string* why);
  uint16_t Dispatch(const Decoded& request, uint32_t account, ReplyBody* body);
  void FillHeartbeat(uint32_t account, uint16_t status, ReplyBody* body);

  // One handler per command (ProtocolCommands.cpp); each returns the reply's status.
  uint16_t ServeLogin(Exchange& x);
  uint16_t ServeLogout(Exchange& x);
  uint16_t ServeHeartbeat(Exchange& x);
  uint16_t ServeChangeList(Exchange& x);
  uint16_t ServeDirList(Exchange& x);
  uint16_t ServeUpload(Exchange& x);  // the upload request and the continue request
  uint16_t ServeCommit(Exchange& x);
  uint16_t ServeDownload(Exchange& x);
  uint16_t ServeDeleteFile(Exchange& x);
  uint16_t ServeRenameFile(Exchange& x);
  uint16_t ServeMoveFile(Exchange& x);
  uint16_t ServeCreateDir(Exchange& x);
  uint16_t ServeDeleteDir(Exchange& x);
  uint16_t ServeRenameDir(Exchange& x);
  uint16_t ServeMoveDir(Exchange& x);

  Store* store_;
  FaultPlan* faults_;
  ServerLog* log_;
  std::array<uint8_t, 16> key_ = {};
  std::string content_host_ = "127.0.0.1";
  uint16_t content_port_ = 0;
  std::atomic<uint16_t> heartbeat_slice_{30};

  std::mutex lock_;  // guards the two maps below
  std::map<uint32_t, std::vector<std::weak_ptr<HttpConnection>>> heartbeats_;
  std::map<uint16_t, uint32_t> counts_;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_PROTOCOLSERVICE_H_
