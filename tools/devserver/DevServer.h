// The development storage server as one object: the store, the HTTP server and the three
// services on its one port: the storage protocol (ProtocolService), the content endpoints
// (/dov_upload, /dov_handler), the admin endpoints (/lumo_admin/..., guarded by the token in
// <data>\admin.token) and the sign-on and account services (SignOnService). Start and Stop on one
// thread; requests run on the connection threads.
#ifndef TOOLS_DEVSERVER_DEVSERVER_H_
#define TOOLS_DEVSERVER_DEVSERVER_H_

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/devserver/FaultPlan.h"
#include "tools/devserver/HttpServer.h"
#include "tools/devserver/ProtocolService.h"
#include "tools/devserver/ServerLog.h"
#include "tools/devserver/SignOnService.h"
#include "tools/devserver/Store.h"

namespace devserver {

struct DevServerOptions {
  std::wstring data_dir;
  std::string host = "127.0.0.1";
  uint16_t port = 0;              // 0: a free port, written to <data>\server.port
  uint16_t heartbeat_slice = 30;  // seconds announced in heartbeat replies
  uint64_t grant_lifetime = 3600; // seconds an upload key or download key stays valid
  bool log_to_stderr = false;     // the log also goes to stderr (besides <data>\server.log)
  bool publish_endpoint = true;   // write server.port and admin.token (off for the offline admin)
};

class DevServer : public IHttpHandler {
 public:
  DevServer();
  ~DevServer() override;
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool Start(const DevServerOptions& options, std::string* error);
  void Stop();
  uint16_t port() const { return http_.port(); }
  const std::string& admin_token() const { return admin_token_; }
  Store& store() { return store_; }
  FaultPlan& faults() { return faults_; }
  ProtocolService& protocol() { return protocol_; }

  // Blocks until an admin shutdown request arrives or `also` (may be null) is signalled.
  void WaitForShutdown(HANDLE also);

  // IHttpHandler
  uint64_t MaxBody(const HttpRequest& head) override;
  HttpReply Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection) override;
  void OnConnectionClosed(const std::shared_ptr<HttpConnection>& connection) override;

 private:
  HttpReply HandleAdmin(const HttpRequest& request);
  HttpReply HandleUpload(const HttpRequest& request);
  HttpReply HandleDownload(const HttpRequest& request);

  DevServerOptions options_;
  ServerLog log_;
  Store store_;
  FaultPlan faults_;
  ProtocolService protocol_;
  SignOnService sign_on_;
  HttpServer http_;
  std::string admin_token_;
  HANDLE shutdown_event_ = nullptr;
  bool started_ = false;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_DEVSERVER_H_
