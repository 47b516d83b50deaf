#include "transfer/testing/FakeContentServer.h"

#include <cstdio>

#include "Util/Digest.h"
#include "Util/HexText.h"

namespace DiskTransfer {
namespace testing {

std::string Sha1Hex(const std::string& data) {
  uint8_t digest[kSha1DigestSize];
  ComputeSha1(data.data(), data.size(), digest);
  return BytesToHexA(digest, kSha1DigestSize);
}

FakeContentServer::FakeContentServer() : server_([this](const HttpRequest& r) { return Handle(r); }) {}

void FakeContentServer::AddUploadKey(const std::string& keyHex, uint64_t size, const std::string& sha1Hex) {
  std::lock_guard<std::mutex> hold(lock_);
  uploads_[keyHex].size = size;
  uploads_[keyHex].sha1 = sha1Hex;
}

std::string FakeContentServer::Held(const std::string& keyHex) {
  std::lock_guard<std::mutex> hold(lock_);
  return uploads_[keyHex].data;
}

bool FakeContentServer::Complete(const std::string& keyHex) {
  std::lock_guard<std::mutex> hold(lock_);
  return uploads_[keyHex].complete;
}

void FakeContentServer::Forget(const std::string& keyHex) {
  std::lock_guard<std::mutex> hold(lock_);
  uploads_.erase(keyHex);
}

void FakeContentServer::AddDownload(const std::string& keyHex, const std::string& cookie, const std::string& content) {
  std::lock_guard<std::mutex> hold(lock_);
  downloads_[keyHex] = Download_{cookie, content};
}

void FakeContentServer::OnRequest(std::function<void(const HttpRequest&)> hook) {
  std::lock_guard<std::mutex> hold(lock_);
  hook_ = std::move(hook);
}

std::vector<std::string> FakeContentServer::Targets() {
  std::lock_guard<std::mutex> hold(lock_);
  return targets_;
}

void FakeContentServer::ShapeReplies(bool closeAfter, std::vector<size_t> pieces) {
  std::lock_guard<std::mutex> hold(lock_);
  closeAfter_ = closeAfter;
  pieces_ = std::move(pieces);
}

HttpReply FakeContentServer::Handle(const HttpRequest& request) {
  std::function<void(const HttpRequest&)> hook;
  bool closeAfter;
  std::vector<size_t> pieces;
  {
    std::lock_guard<std::mutex> hold(lock_);
    targets_.push_back(request.method + " " + request.target);
    hook = hook_;
    closeAfter = closeAfter_;
    pieces = pieces_;
  }
  if (hook) hook(request);
  HttpReply reply = Route(request);
  reply.closeUnannounced = closeAfter;
  reply.pieces = pieces;
  return reply;
}

HttpReply FakeContentServer::Route(const HttpRequest& request) {
  const std::string upload = "/dov_upload/", download = "/dov_handler/";
  if (request.target.compare(0, upload.size(), upload) == 0) {
    std::string rest = request.target.substr(upload.size());
    size_t q = rest.find('?');
    return Upload(request, rest.substr(0, q), q == std::string::npos ? std::string() : rest.substr(q + 1));
  }
  if (request.target.compare(0, download.size(), download) == 0) {
    std::string rest = request.target.substr(download.size());
    return Download(request, rest.substr(0, rest.find('/')));
  }
  HttpReply r;
  r.status = 404;
  return r;
}

HttpReply FakeContentServer::Upload(const HttpRequest& request, const std::string& key, const std::string& query) {
  std::lock_guard<std::mutex> hold(lock_);
  HttpReply r;
  auto u = uploads_.find(key);
  if (u == uploads_.end()) {
    r.status = 403;
    return r;
  }
  Upload_& up = u->second;
  auto offsetHeader = [&] { r.headers.push_back({"X-Lumo-Offset", std::to_string(up.data.size())}); };
  if (request.method == "GET") {
    offsetHeader();
    r.headers.push_back({"X-Lumo-Size", std::to_string(up.size)});
    return r;
  }
  if (request.method != "PUT" || query.compare(0, 7, "offset=") != 0) {
    r.status = 404;
    return r;
  }
  if (request.Header("x-lumo-sha1") != up.sha1) {
    r.status = 403;
    return r;
  }
  uint64_t offset = std::stoull(query.substr(7));
  if (offset != up.data.size()) {
    r.status = 409;
    offsetHeader();
    return r;
  }
  if (offset + request.body.size() > up.size) {
    r.status = 413;
    return r;
  }
  up.data += request.body;
  if (up.data.size() == up.size) {
    if (Sha1Hex(up.data) != up.sha1) {
      up.data.clear();
      r.status = 422;
      return r;
    }
    up.complete = true;
    r.headers.push_back({"X-Lumo-Complete", "1"});
  }
  offsetHeader();
  return r;
}

HttpReply FakeContentServer::Download(const HttpRequest& request, const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  HttpReply r;
  auto d = downloads_.find(key);
  if (d == downloads_.end()) {
    r.status = 404;
    return r;
  }
  if (request.Header("cookie") != d->second.cookie) {
    r.status = 403;
    return r;
  }
  const std::string& content = d->second.content;
  r.headers.push_back({"X-Lumo-Sha1", Sha1Hex(content)});
  std::string range = request.Header("range");
  if (range.compare(0, 6, "bytes=") == 0) {
    uint64_t from = std::stoull(range.substr(6));
    if (from < content.size()) {
      r.status = 206;
      r.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(content.size() - 1) + "/" +
                                                std::to_string(content.size())});
      r.body = content.substr(static_cast<size_t>(from));
      return r;
    }
  }
  r.body = content;
  return r;
}

}  // namespace testing
}  // namespace DiskTransfer
