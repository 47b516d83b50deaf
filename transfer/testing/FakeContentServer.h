#pragma once

// The content endpoints of the storage server, as their contract describes them, over the
// scripted HTTP server: resumable chunked uploads checked by SHA-1, downloads by key and cookie
// with Range. Tests use it where the development server is not needed.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/testing/ScriptedHttpServer.h"

namespace DiskTransfer {
namespace testing {

std::string Sha1Hex(const std::string& data);  // upper-case

class FakeContentServer {
 public:
  FakeContentServer();
  bool Start() { return server_.Start(); }
  uint16_t port() const { return server_.port(); }

  // An upload key (hex) for content of this size and SHA-1.
  void AddUploadKey(const std::string& keyHex, uint64_t size, const std::string& sha1Hex);
  // Bytes the server holds for an upload key, and whether it completed.
  std::string Held(const std::string& keyHex);
  bool Complete(const std::string& keyHex);
  // Drops what an upload key holds (benchmarks free memory between runs).
  void Forget(const std::string& keyHex);
  // Content served at /dov_handler/<keyHex>/<name> to requests with "Cookie: <cookie>".
  void AddDownload(const std::string& keyHex, const std::string& cookie, const std::string& content);

  // Runs before every reply (on the server's thread); tests block or count there.
  void OnRequest(std::function<void(const HttpRequest&)> hook);
  std::vector<std::string> Targets();  // "METHOD target" of every request so far
  // Every reply from now on ends its connection unannounced (closeAfter) and/or goes out in
  // pieces of these sizes (see HttpReply).
  void ShapeReplies(bool closeAfter, std::vector<size_t> pieces);
  size_t Connections() { return server_.Connections(); }

 private:
  HttpReply Handle(const HttpRequest& request);
  HttpReply Route(const HttpRequest& request);
  HttpReply Upload(const HttpRequest& request, const std::string& key, const std::string& query);
  HttpReply Download(const HttpRequest& request, const std::string& key);

  struct Upload_ {
    uint64_t size = 0;
    std::string sha1;
    std::string data;
    bool complete = false;
  };
  struct Download_ {
    std::string cookie;
    std::string content;
  };
  std::mutex lock_;
  std::map<std::string, Upload_> uploads_;
  std::map<std::string, Download_> downloads_;
  std::function<void(const HttpRequest&)> hook_;
  std::vector<std::string> targets_;
  bool closeAfter_ = false;
  std::vector<size_t> pieces_;
  ScriptedHttpServer server_;
};

}  // namespace testing
}  // namespace DiskTransfer
