/*
 * Routes every HTTP request of the development server by its path: protocol paths go to the
 * protocol service, "/dov_upload/" to resumable chunk uploads, "/dov_handler/" to cookie-checked
 * ranged downloads, "/lumo_admin/" to token-guarded admin operations, and sign-on paths to the
 * sign-on service. Start opens the store and a log in the data folder, forwards the store's change
 * notices to the protocol service, creates a random admin token and starts the listener,
 * optionally publishing the token and port as files that Stop later partly removes. Uploads and
 * downloads take faults from faults_ before serving, and the admin "fault" and "config" operations
 * change that plan, the heartbeat slice and the grant lifetime while running. MaxBody lets the
 * listener size-check a body by its head.
 */
#include "tools/devserver/DevServer.h"

#include <map>
#include <sstream>

#include "Util/Settings.h"
#include "network/codec/ProtocolCodes.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

// Compared as prefixes with sizeof - 1, which drops the terminating NUL: "/dov_upload/" is 12
// characters.
const char kUploadPrefix[] = "/dov_upload/";
const char kDownloadPrefix[] = "/dov_handler/";
const char kAdminPrefix[] = "/lumo_admin/";

// HTTP status of a store result on the admin side.
int AdminHttpStatus(uint16_t status) {
  // Any store code not listed, including ones added later, becomes 400.
  switch (status) {
    case kOk: return 200;
    case kNotExistDirId:
    case kNotExistFileId:
    case kUserNotExists: return 404;
    case kExistDirName:
    case kExistFileName:
    case kAccountExists: return 409;
    case kNoPermission: return 403;
    case kExceedSpace: return 507;
    default: return 400;
  }
}

// On success the body is ok_text; otherwise "error <code> <name>" under the HTTP status from
// AdminHttpStatus.
HttpReply StoreResult(uint16_t status, const std::string& ok_text) {
  if (status == kOk) return TextReply(200, ok_text);
  return TextReply(AdminHttpStatus(status),
              "error " + std::to_string(status) + " " + DiskNetWork::ServerErrorName(status));
}

// The text goes fully into path + ".tmp" first and only then replaces path; a short write counts
// as failure and leaves path untouched.
bool WriteTextFile(const std::wstring& path, const std::string& text) {
  const std::wstring temp = path + L".tmp";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size();
  CloseHandle(f);
  return ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// One line per node: "d <id> <version> - - <path>" for a folder, "f <id> <version> <size> <SHA-1
// hex> <path>" for a file; an empty path, the root, prints as "/".
std::string NodeLine(const PathEntry& e) {
  const Node& n = e.node;
  std::string path = e.path.empty() ? "/" : e.path;
  if (n.is_dir) return "d " + std::to_string(n.id) + " " + std::to_string(n.version) + " - - " + path;
  return "f " + std::to_string(n.id) + " " + std::to_string(n.version) + " " + std::to_string(n.size) + " " +
         HexUpper(n.sha1.data(), n.sha1.size()) + " " + path;
}

}  // namespace

// Both services keep pointers to this object's store, fault plan and log.
DevServer::DevServer() : protocol_(&store_, &faults_, &log_), sign_on_(&store_, &log_) {}

// Stop returns at once when Start never got as far as setting started_.
DevServer::~DevServer() { Stop(); }

bool DevServer::Start(const DevServerOptions& options, std::string* error) {
  options_ = options;
  if (!store_.Open(options.data_dir, error)) return false;
  std::wstring dir = options.data_dir;
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  log_.Open(dir + L"\\server.log", options.log_to_stderr);
  store_.SetGrantLifetime(options.grant_lifetime);
  // Every account change in the store is passed to the protocol service through this lambda.
  store_.SetChangeListener([this](uint32_t account) { protocol_.NotifyChanged(account); });
  const settings::Key128 key = settings::ProtocolKey();
  protocol_.SetKey(key);
  protocol_.SetHeartbeatSlice(options.heartbeat_slice);
  // Manual-reset and initially unset; only the admin "shutdown" operation sets it.
  shutdown_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // 16 random bytes, written as 32 hex digits, which admin requests must send in X-Lumo-Admin.
  admin_token_ = HexUpper(RandomBytes(16));
  if (options.publish_endpoint && !WriteTextFile(dir + L"\\admin.token", admin_token_ + "\n")) {
    *error = "cannot write admin.token in the data folder";
    return false;
  }
  if (!http_.Start(options.host, options.port, this, error)) return false;
  // The bound port, read after the listener started, is what the protocol and sign-on services
  // hand out as the content and sign-on address.
  protocol_.SetContentAddress(options.host, http_.port());
  sign_on_.SetAddress(options.host, http_.port());
  // The port file is written only once listening succeeded; if writing fails the listener is
  // stopped and Start returns false with started_ still false.
  if (options.publish_endpoint && !WriteTextFile(dir + L"\\server.port", std::to_string(http_.port()) + "\n")) {
    *error = "cannot write server.port in the data folder";
    http_.Stop();
    return false;
  }
  started_ = true;
  log_.Line("listening on " + options.host + ":" + std::to_string(http_.port()) + ", data folder " +
            WideToUtf8(dir) + ", heartbeat " + std::to_string(options.heartbeat_slice) + " s");
  return true;
}

void DevServer::Stop() {
  if (!started_) return;
  started_ = false;
  http_.Stop();
  // Only server.port is deleted here; admin.token stays in the data folder.
  if (options_.publish_endpoint) {
    std::wstring dir = options_.data_dir;
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    DeleteFileW((dir + L"\\server.port").c_str());
  }
  log_.Line("stopped");
  log_.Close();
  if (shutdown_event_) {
    CloseHandle(shutdown_event_);
    shutdown_event_ = nullptr;
  }
}

void DevServer::WaitForShutdown(HANDLE also) {
  HANDLE handles[2] = {shutdown_event_, also};
  // With also null only the shutdown event is waited on; otherwise whichever handle is signalled
  // first returns.
  WaitForMultipleObjects(also ? 2 : 1, handles, FALSE, INFINITE);
}

// Chosen from the request head, so an oversized body can be refused before it is read, as the 413
// in AcommittedUploadIsWhatDownloadsServe shows; "/lumo_admin/put" must match exactly.
uint64_t DevServer::MaxBody(const HttpRequest& head) {
  if (ProtocolService::IsProtocolPath(head.path)) return kMaxProtocolBody;
  if (head.path.compare(0, sizeof kUploadPrefix - 1, kUploadPrefix) == 0) return kMaxChunkBody;
  if (head.path == "/lumo_admin/put") return kMaxAdminBody;
  return kMaxOtherBody;
}

void DevServer::OnConnectionClosed(const std::shared_ptr<HttpConnection>& connection) {
  protocol_.OnConnectionClosed(connection);
}

HttpReply DevServer::Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection) {
  // Protocol paths are checked first, then the three prefixes, then sign-on; anything else is
  // logged and answered 404.
  if (ProtocolService::IsProtocolPath(request.path)) return protocol_.Handle(request, connection);
  if (request.path.compare(0, sizeof kUploadPrefix - 1, kUploadPrefix) == 0) return HandleUpload(request);
  if (request.path.compare(0, sizeof kDownloadPrefix - 1, kDownloadPrefix) == 0) return HandleDownload(request);
  if (request.path.compare(0, sizeof kAdminPrefix - 1, kAdminPrefix) == 0) return HandleAdmin(request);
  if (SignOnService::IsSignOnPath(request.path)) return sign_on_.Handle(request);
  log_.Line("unknown target " + request.method + " " + request.path);
  return TextReply(404, "no such endpoint");
}

// ---- content ---------------------------------------------------------------------------------

HttpReply DevServer::HandleUpload(const HttpRequest& request) {
  // Everything after the prefix is the key; non-hex, empty or over-512-byte keys get the same 403
  // as an unknown key.
  const std::string key_hex = request.path.substr(sizeof kUploadPrefix - 1);
  std::vector<uint8_t> key;
  if (!HexDecode(key_hex, &key) || key.empty() || key.size() > 512) {
    log_.Line("upload: malformed key");
    return TextReply(403, "unknown upload key");
  }
  if (request.method == "GET") {
    const UploadSlot slot = store_.FindUploadKey(key);
    if (slot.found != UploadSlot::Found::kValid) {
      log_.Line("upload GET key " + Redact(key_hex) + ": unknown or expired");
      return TextReply(403, "unknown or expired upload key");
    }
    HttpResponse r;
    // A complete upload reports its full size as the offset, so a resuming client sees nothing
    // left to send.
    r.AddHeader("X-Lumo-Offset", std::to_string(slot.complete ? slot.size : slot.held));
    r.AddHeader("X-Lumo-Size", std::to_string(slot.size));
    if (slot.complete) r.AddHeader("X-Lumo-Complete", "1");
    return ResponseReply(r);
  }
  // Any method other than GET and PUT gets 405.
  if (request.method != "PUT") return TextReply(405, "GET or PUT");
  std::map<std::string, std::string> query;
  uint64_t offset = 0;
  // A missing or non-decimal offset is refused with 400 before anything is stored.
  if (!ParseQuery(request.query, &query) || !query.count("offset") ||
      !ParseDecimal(query["offset"], UINT64_MAX, &offset)) {
    return TextReply(400, "offset missing or malformed");
  }
  // A missing X-Lumo-Sha1 header reaches StoreChunk as an empty string.
  const std::string* sha1 = request.Header("x-lumo-sha1");
  uint64_t held = 0;
  // The fault is taken before storing. With close, integer division keeps the first half: 10 bytes
  // at offset 0 store 5, while a 1-byte body stores nothing; no reply is sent.
  const Fault fault = faults_.Take(kFaultUploadContent);
  if (fault.kind == FaultKind::kCloseMidReply) {
    // As a connection lost half way through the chunk: the first half arrived.
    const std::string half = request.body.substr(0, request.body.size() / 2);
    if (!half.empty()) store_.StoreChunk(key, sha1 ? *sha1 : std::string(), offset, half, &held);
    log_.Line("injected fault close on the upload of " + std::to_string(request.body.size()) + " bytes at " +
              std::to_string(offset) + " -> held " + std::to_string(held));
    HttpReply reply;
    reply.action = HttpReply::Action::kClose;
    return reply;
  }
  // The 500 fault answers before StoreChunk, so nothing of the chunk is kept.
  if (fault.kind == FaultKind::kHttp500) {
    log_.Line("injected fault http500 on the upload at " + std::to_string(offset));
    return TextReply(500, "injected fault");
  }
  const ChunkResult result = store_.StoreChunk(key, sha1 ? *sha1 : std::string(), offset, request.body, &held);
  log_.Line("upload PUT key " + Redact(key_hex) + " offset " + std::to_string(offset) + " length " +
            std::to_string(request.body.size()) + " -> held " + std::to_string(held));
  HttpResponse r;
  switch (result) {
    case ChunkResult::kStored:
      r.AddHeader("X-Lumo-Offset", std::to_string(held));
      return ResponseReply(r);
    case ChunkResult::kComplete:
      r.AddHeader("X-Lumo-Offset", std::to_string(held));
      r.AddHeader("X-Lumo-Complete", "1");
      return ResponseReply(r);
    // The held offset goes back with 409 so the client can resend from there;
    // UploadChunksAreCheckedAgainstOffsetSizeAndDigest sees 5 after a skip and after a repeat.
    case ChunkResult::kOffsetMismatch:
      r.status = 409;
      r.AddHeader("X-Lumo-Offset", std::to_string(held));
      return ResponseReply(r);
    case ChunkResult::kTooLarge: return TextReply(413, "beyond the announced size");
    case ChunkResult::kForbidden: return TextReply(403, "unknown or expired upload key, or another SHA-1");
    // Offset 0 is reported because the partial content was discarded and the client must start
    // over.
    case ChunkResult::kDigestMismatch:
      r.status = 422;
      r.AddHeader("X-Lumo-Offset", "0");
      r.body = "content does not match its SHA-1; the partial content was discarded\n";
      return ResponseReply(r);
    case ChunkResult::kIoError: return TextReply(500, "cannot store the content");
  }
  // Reached only by a result outside the listed values.
  return TextReply(500, "unexpected");
}

HttpReply DevServer::HandleDownload(const HttpRequest& request) {
  if (request.method != "GET") return TextReply(405, "GET only");
  const std::string rest = request.path.substr(sizeof kDownloadPrefix - 1);
  // Only the segment up to the next slash is the key; the file name after it is ignored.
  const std::string key_hex = rest.substr(0, rest.find('/'));
  std::vector<uint8_t> key;
  // A malformed key gets the same 404 and body as an unknown one.
  if (!HexDecode(key_hex, &key) || key.empty() || key.size() > 512) return TextReply(404, "unknown download key");
  // The cookie header may hold several cookies; ours is "dovcookie".
  std::string cookie;
  bool have_cookie = false;
  if (const std::string* header = request.Header("cookie")) {
    std::stringstream parts(*header);
    std::string part;
    // Each ';'-separated part is stripped of leading spaces, so "a=1; dovcookie=X; b=2" yields X;
    // if dovcookie appears twice, the last one wins.
    while (std::getline(parts, part, ';')) {
      while (!part.empty() && part[0] == ' ') part.erase(0, 1);
      if (part.compare(0, 10, "dovcookie=") == 0) {
        cookie = part.substr(10);
        have_cookie = true;
      }
    }
  }
  // Null is passed when no dovcookie was found, rather than an empty cookie.
  const DownloadSlot slot = store_.FindDownloadKey(key, have_cookie ? &cookie : nullptr);
  log_.Line("download key " + Redact(key_hex) + " cookie " + (have_cookie ? Redact(cookie) : "(none)"));
  switch (slot.found) {
    case DownloadSlot::Found::kUnknown: return TextReply(404, "unknown download key");
    case DownloadSlot::Found::kBadCookie: return TextReply(403, "cookie missing or wrong");
    case DownloadSlot::Found::kExpired: return TextReply(410, "download key expired");
    case DownloadSlot::Found::kGone: return TextReply(410, "content no longer stored");
    case DownloadSlot::Found::kValid: break;
  }
  // Without a Range the whole content is served; for empty content to stays 0 and length below
  // becomes 0.
  uint64_t from = 0, to = slot.size ? slot.size - 1 : 0;
  bool ranged = false;
  if (const std::string* range = request.Header("range")) {
    // A header not starting "bytes=" leaves an empty spec with no dash, hence 400. "bytes=9-"
    // keeps to at size - 1; "bytes=0-3" sets to to 3.
    const std::string spec = range->compare(0, 6, "bytes=") == 0 ? range->substr(6) : std::string();
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || !ParseDecimal(spec.substr(0, dash), UINT64_MAX, &from) ||
        (dash + 1 < spec.size() && !ParseDecimal(spec.substr(dash + 1), UINT64_MAX, &to))) {
      return TextReply(400, "malformed Range");
    }
    if (from >= slot.size || to < from) {
      HttpResponse r;
      r.status = 416;
      r.AddHeader("Content-Range", "bytes */" + std::to_string(slot.size));
      return ResponseReply(r);
    }
    // An end past the content is clamped: "bytes=0-99" on 18 bytes serves 0 to 17.
    if (to >= slot.size) to = slot.size - 1;
    ranged = true;
  }
  // Inclusive bounds: 9 to 17 is 9 bytes.
  const uint64_t length = slot.size == 0 ? 0 : to - from + 1;
  // The head is built as raw text, since the reply's bytes are sent as they are.
  std::string head = std::string("HTTP/1.1 ") + (ranged ? "206 Partial Content" : "200 OK") + "\r\n";
  head += "Content-Type: application/octet-stream\r\n";
  head += "X-Lumo-Sha1: " + HexUpper(slot.sha1.data(), slot.sha1.size()) + "\r\n";
  if (ranged) {
    head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
            std::to_string(slot.size) + "\r\n";
  }
  head += "Content-Length: " + std::to_string(length) + "\r\nConnection: Keep-Alive\r\n\r\n";
  HttpReply reply;
  // Bytes held in the database go out in the same buffer as the head; a cut halves the range, 20
  // bytes sending 10, while Content-Length still promises 20.
  if (slot.in_database && length > 0) {
    // Head and range in one reply.
    const bool cut = faults_.Take(kFaultDownloadContent).kind == FaultKind::kCloseMidReply;
    reply.bytes.reserve(head.size() + static_cast<size_t>(length));
    reply.bytes = head;
    reply.bytes.append(slot.bytes, static_cast<size_t>(from), static_cast<size_t>(cut ? length / 2 : length));
    if (cut) {
      // The head promises the whole range; half of it comes, then the connection ends.
      log_.Line("injected fault close on the download of " + std::to_string(length) + " bytes");
      reply.action = HttpReply::Action::kPartialThenClose;
    }
    return reply;
  }
  // Empty content, or content without a file path, gets the head alone.
  if (length == 0 || slot.path.empty()) {
    reply.bytes = head;
    return reply;
  }
  // The listener sends the head, then file_length bytes of file_path starting at file_offset.
  reply.action = HttpReply::Action::kFile;
  reply.bytes = head;
  reply.file_path = slot.path;
  reply.file_offset = from;
  reply.file_length = length;
  // The download fault is taken on this path too, only when there are bytes to send; keep_alive
  // false ends the connection after the short body.
  if (faults_.Take(kFaultDownloadContent).kind == FaultKind::kCloseMidReply) {
    // The head promises the whole range; half of it comes, then the connection ends.
    log_.Line("injected fault close on the download of " + std::to_string(length) + " bytes");
    reply.file_length = length / 2;
    reply.keep_alive = false;
  }
  return reply;
}

// ---- admin -----------------------------------------------------------------------------------

HttpReply DevServer::HandleAdmin(const HttpRequest& request) {
  const std::string* token = request.Header("x-lumo-admin");
  // Both sides are digested before ConstantTimeEqual; a missing header is refused the same way as
  // a wrong one.
  if (!token || !ConstantTimeEqual(TokenDigest(*token), TokenDigest(admin_token_))) {
    log_.Line("admin request refused: no or wrong token");
    return TextReply(403, "admin token missing or wrong");
  }
  std::map<std::string, std::string> q;
  if (!ParseQuery(request.query, &q)) return TextReply(400, "malformed query");
  const std::string op = request.path.substr(sizeof kAdminPrefix - 1);
  uint64_t account = 0;
  // The account must be decimal from 1 to UINT32_MAX; 0 or a bad value counts as absent.
  const bool have_account = ParseDecimal(q["account"], UINT32_MAX, &account) && account != 0;
  const uint32_t acct = static_cast<uint32_t>(account);
  // The log names the operation and its account and paths; passwords travel in the body.
  log_.Line("admin " + op + (have_account ? " account " + std::to_string(account) : std::string()) +
            (q.count("path") ? " path " + q["path"] : std::string()) +
            (q.count("from") ? " from " + q["from"] + " to " + q["to"] : std::string()));
  // These operations act on one account; fault, faults/clear, config, stats and shutdown need
  // none.
  const bool needs_account = op == "account" || op == "credential" || op == "put" || op == "mkdir" || op == "mv" ||
                             op == "rm" || op == "ls" || op == "get" || op == "history";
  if (needs_account && !have_account) return TextReply(400, "account=<number> expected");

  if (op == "account") {
    uint64_t total = kDefaultTotalSpace;
    if (q.count("total") && !ParseDecimal(q["total"], UINT64_MAX, &total)) return TextReply(400, "total malformed");
    // The request body is taken as the new account's password; total space falls back to the
    // default.
    return StoreResult(store_.AddAccount(acct, request.body, total), "ok");
  }
  if (op == "credential") {
    std::string credential;
    if (!store_.MintCredential(acct, &credential)) return TextReply(404, "no such account");
    return TextReply(200, credential);
  }
  if (op == "put") {
    Node n;
    const uint16_t status = store_.AdminPut(acct, q["path"], request.body, &n);
    // NodeLine is built even on failure, but StoreResult then sends the error text instead.
    return StoreResult(status, NodeLine(PathEntry{q["path"], n}));
  }
  if (op == "mkdir") {
    Node n;
    const uint16_t status = store_.AdminMkdir(acct, q["path"], &n);
    return StoreResult(status, NodeLine(PathEntry{q["path"], n}));
  }
  if (op == "mv") return StoreResult(store_.AdminMove(acct, q["from"], q["to"]), "ok");
  if (op == "rm") return StoreResult(store_.AdminRemove(acct, q["path"]), "ok");
  if (op == "ls") {
    std::vector<PathEntry> entries;
    // Lists "/" when no path is given; recursion only when recursive is exactly "1".
    const uint16_t status = store_.AdminList(acct, q.count("path") ? q["path"] : "/", q["recursive"] == "1", &entries);
    std::string text;
    for (const PathEntry& e : entries) text += NodeLine(e) + "\n";
    if (status == kOk) {
      HttpResponse r;
      r.AddHeader("Content-Type", "text/plain; charset=utf-8");
      r.body = text;
      return ResponseReply(r);
    }
    return StoreResult(status, text);
  }
  if (op == "get") {
    std::string content;
    const uint16_t status = store_.AdminGet(acct, q["path"], &content);
    if (status != kOk) return StoreResult(status, "");
    HttpResponse r;
    r.AddHeader("Content-Type", "application/octet-stream");
    r.body = content;
    return ResponseReply(r);
  }
  if (op == "history") {
    std::vector<Sha1> contents;
    store_.CommittedContents(acct, &contents);
    std::string text;
    for (const Sha1& sha1 : contents) text += HexUpper(sha1.data(), sha1.size()) + "\n";
    HttpResponse r;
    r.AddHeader("Content-Type", "text/plain");
    r.body = text;
    return ResponseReply(r);
  }
  if (op == "fault") {
    uint64_t command = 0, number = 0;
    Fault fault;
    // Command ids are at most 0xFFFF; the error text lists the accepted fault kinds.
    if (!ParseDecimal(q["cmd"], 0xFFFF, &command) || !FaultPlan::ParseKind(q["fault"], &fault.kind)) {
      return TextReply(400, "cmd=<command id>&fault=<status|result1|wrong-account|wrong-seq|missing-key|silence|close|http500>");
    }
    // status and key are 16-bit and times 32-bit; any parameter left out keeps the Fault's own
    // default.
    if (q.count("status")) {
      if (!ParseDecimal(q["status"], 0xFFFF, &number)) return TextReply(400, "status malformed");
      fault.status = static_cast<uint16_t>(number);
    }
    if (q.count("key")) {
      if (!ParseDecimal(q["key"], 0xFFFF, &number)) return TextReply(400, "key malformed");
      fault.key = static_cast<uint16_t>(number);
    }
    if (q.count("times")) {
      if (!ParseDecimal(q["times"], UINT32_MAX, &number)) return TextReply(400, "times malformed");
      fault.times = static_cast<uint32_t>(number);
    }
    // One fault per command id; the content handlers look up kFaultUploadContent and
    // kFaultDownloadContent.
    faults_.Set(static_cast<uint16_t>(command), fault);
    return TextReply(200, "ok");
  }
  if (op == "faults/clear") {
    faults_.Clear();
    return TextReply(200, "ok");
  }
  if (op == "config") {
    uint64_t number = 0;
    // Each setting is optional and applied on its own; a malformed second one returns 400 after
    // the first was already applied.
    if (q.count("heartbeat_slice")) {
      if (!ParseDecimal(q["heartbeat_slice"], 0xFFFF, &number)) return TextReply(400, "heartbeat_slice malformed");
      protocol_.SetHeartbeatSlice(static_cast<uint16_t>(number));
    }
    if (q.count("grant_lifetime")) {
      if (!ParseDecimal(q["grant_lifetime"], UINT32_MAX, &number)) return TextReply(400, "grant_lifetime malformed");
      store_.SetGrantLifetime(number);
    }
    return TextReply(200, "ok");
  }
  if (op == "stats") {
    std::string text = "version " + std::to_string(store_.CurrentVersion()) + "\n";
    // The CPU time the server used so far, all its threads (benchmarks weigh its cost by it).
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
      // FILETIME counts 100-nanosecond units, so dividing by 10000 gives milliseconds: 25,000,000
      // units are 2500 ms.
      auto ms = [](const FILETIME& t) { return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000; };
      text += "cpu_ms " + std::to_string(ms(kernel) + ms(user)) + "\n";
    }
    for (const auto& c : protocol_.Counts()) {
      text += "cmd " + std::to_string(c.first) + " " + std::to_string(c.second) + "\n";
    }
    return TextReply(200, text);
  }
  if (op == "shutdown") {
    log_.Line("shutdown requested");
    // Wakes WaitForShutdown; this reply is still returned to the caller.
    SetEvent(shutdown_event_);
    return TextReply(200, "ok");
  }
  // Unknown operations get 404 only after the token, query and account checks have passed.
  return TextReply(404, "no such admin operation");
}

}  // namespace devserver
