/*
 * Talks to the development server's /lumo_admin/ HTTP endpoints. HttpCall sends one request over a
 * fresh IPv4 TCP connection and reads a reply framed by Content-Length. AdminClient::Call builds
 * the target and the token header on top of it, and each named operation only maps its arguments
 * to query parameters and a body. RunAdminCommand reads the data folder's server.port and
 * admin.token to find a running server, probes it, and otherwise starts a DevServer in this
 * process on the same folder just for the one command.
 */
#include "tools/devserver/AdminClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "tools/devserver/DevServer.h"
#include "tools/devserver/HttpMessage.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

// ASCII-only lowercasing applied to header names, so a lookup of "content-length" matches whatever
// case the server sent.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Pairs WSAStartup with WSACleanup only when startup succeeded. HttpCall makes one per request, so
// Winsock is set up and released around each call.
class WsaScope {
 public:
  WsaScope() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~WsaScope() {
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_;
  bool ok_;
};

// A single ReadFile of at most 4096 bytes, with trailing newlines, carriage returns and spaces
// stripped: a file holding "8080\r\n" yields "8080". The share flags let it be read while another
// process has it open for writing or deletion.
bool ReadSmallFile(const std::wstring& path, std::string* text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buf[4096];
  DWORD got = 0;
  const BOOL ok = ReadFile(f, buf, sizeof buf, &got, nullptr);
  CloseHandle(f);
  if (!ok) return false;
  text->assign(buf, got);
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
  return true;
}

}  // namespace

bool HttpCall(const std::string& host, uint16_t port, const std::string& method, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
              HttpResult* result, std::string* error, unsigned timeout_ms) {
  WsaScope wsa;
  if (!wsa.ok()) {
    *error = "WSAStartup failed";
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = "socket failed";
    return false;
  }
  // Closes the socket on every return path below.
  std::unique_ptr<void, void (*)(void*)> guard(reinterpret_cast<void*>(s),
                                               [](void* p) { closesocket(reinterpret_cast<SOCKET>(p)); });
  DWORD timeout = timeout_ms;
  // These timeouts bound each send and recv call separately, not the whole exchange.
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // host must be a dotted IPv4 literal; names are not resolved.
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot connect to " + host + ":" + std::to_string(port);
    return false;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& h : headers) request += h.first + ": " + h.second + "\r\n";
  // Content-Length is always sent, 0 for an empty body, and Connection: close asks the server to
  // end the connection after the reply.
  request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  request += body;
  size_t sent = 0;
  while (sent < request.size()) {
    // Sends in pieces of at most 1 MiB so each length fits the int that send takes.
    const int n = send(s, request.data() + sent, static_cast<int>(std::min<size_t>(request.size() - sent, 1 << 20)), 0);
    if (n <= 0) {
      *error = "send failed";
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  // Read the head, then exactly Content-Length bytes.
  std::string data;
  char chunk[65536];
  size_t head_end = std::string::npos;
  // Accumulates until the blank line that ends the head. More than 64 KiB without one fails rather
  // than growing without bound.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) {
      *error = "no complete reply";
      return false;
    }
    data.append(chunk, static_cast<size_t>(n));
    if (data.size() > 65536 && data.find("\r\n\r\n") == std::string::npos) {
      *error = "reply head too large";
      return false;
    }
  }
  const std::string head = data.substr(0, head_end);
  // Bytes received after the blank line already belong to the body.
  std::string body_bytes = data.substr(head_end + 4);
  HttpResult r;
  size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  const size_t sp = status_line.find(' ');
  // The number after the first space: "HTTP/1.1 404 Not Found" gives 404, because atoi stops at
  // the next space. A status line with no space gives 0.
  r.status = sp == std::string::npos ? 0 : atoi(status_line.c_str() + sp + 1);
  // Each pass takes the text after the previous CRLF, and the last line runs to the end of head.
  // Lines without a colon are skipped, leading spaces are removed from the value, and a repeated
  // header name keeps its last value.
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    r.headers[Lower(line.substr(0, colon))] = value;
  }
  uint64_t length = 0;
  // operator[] looks a missing header up as an empty string instead of throwing.
  if (!ParseDecimal(r.headers["content-length"], UINT64_MAX, &length)) {
    *error = "reply without Content-Length";
    return false;
  }
  // Reads until at least length bytes are here; anything beyond length is cut off by the resize
  // below.
  while (body_bytes.size() < length) {
    const int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) {
      *error = "reply body cut short";
      return false;
    }
    body_bytes.append(chunk, static_cast<size_t>(n));
  }
  body_bytes.resize(static_cast<size_t>(length));
  r.body = body_bytes;
  *result = r;
  return true;
}

// The port must be 1..65535 and the token non-empty after trailing whitespace is stripped. The
// port is written only when both checks pass.
bool ReadServerEndpoint(const std::wstring& data_dir, uint16_t* port, std::string* token, std::string* error) {
  std::string port_text;
  uint64_t number = 0;
  if (!ReadSmallFile(data_dir + L"\\server.port", &port_text) || !ParseDecimal(port_text, 65535, &number) ||
      number == 0) {
    *error = "no server.port in the data folder";
    return false;
  }
  if (!ReadSmallFile(data_dir + L"\\admin.token", token) || token->empty()) {
    *error = "no admin.token in the data folder";
    return false;
  }
  *port = static_cast<uint16_t>(number);
  return true;
}

bool AdminClient::Call(const std::string& method, const std::string& op,
                       const std::vector<std::pair<std::string, std::string>>& query, const std::string& body,
                       HttpResult* result) {
  // Parameters are appended in the given order, the first after '?' and the rest after '&'. For
  // example, op "ls" with account 7 and path "/docs" gives "/lumo_admin/ls?account=7&path="
  // followed by the encoded path.
  std::string target = "/lumo_admin/" + op;
  char sep = '?';
  for (const auto& q : query) {
    target += sep + PercentEncode(q.first) + "=" + PercentEncode(q.second);
    sep = '&';
  }
  std::string error;
  // The admin token travels in the X-Lumo-Admin header of every request.
  if (!HttpCall(host_, port_, method, target, {{"X-Lumo-Admin", token_}}, body, result, &error)) {
    last_error_ = error;
    return false;
  }
  // Any status other than 200 is a failure, with the body's trailing newlines trimmed into
  // last_error_. *result still holds the reply, so callers can inspect the status, as
  // RunAdminCommand does for 403.
  if (result->status != 200) {
    last_error_ = "HTTP " + std::to_string(result->status) + ": " + result->body;
    while (!last_error_.empty() && last_error_.back() == '\n') last_error_.pop_back();
    return false;
  }
  last_error_.clear();
  return true;
}

bool AdminClient::AddAccount(uint32_t account, const std::string& password, uint64_t total_space) {
  HttpResult r;
  std::vector<std::pair<std::string, std::string>> q = {{"account", std::to_string(account)}};
  // The total parameter is left out when total_space is 0, and the password is sent as the request
  // body.
  if (total_space) q.emplace_back("total", std::to_string(total_space));
  return Call("POST", "account", q, password, &r);
}

// On success the reply body, minus trailing newlines, is the credential.
bool AdminClient::MintCredential(uint32_t account, std::string* credential_hex) {
  HttpResult r;
  if (!Call("POST", "credential", {{"account", std::to_string(account)}}, "", &r)) return false;
  *credential_hex = r.body;
  while (!credential_hex->empty() && credential_hex->back() == '\n') credential_hex->pop_back();
  return true;
}

bool AdminClient::Put(uint32_t account, const std::string& path, const std::string& content) {
  HttpResult r;
  return Call("PUT", "put", {{"account", std::to_string(account)}, {"path", path}}, content, &r);
}

bool AdminClient::Mkdir(uint32_t account, const std::string& path) {
  HttpResult r;
  return Call("POST", "mkdir", {{"account", std::to_string(account)}, {"path", path}}, "", &r);
}

bool AdminClient::Move(uint32_t account, const std::string& from, const std::string& to) {
  HttpResult r;
  return Call("POST", "mv", {{"account", std::to_string(account)}, {"from", from}, {"to", to}}, "", &r);
}

bool AdminClient::Remove(uint32_t account, const std::string& path) {
  HttpResult r;
  return Call("POST", "rm", {{"account", std::to_string(account)}, {"path", path}}, "", &r);
}

bool AdminClient::List(uint32_t account, const std::string& path, bool recursive, std::string* listing) {
  HttpResult r;
  if (!Call("GET", "ls", {{"account", std::to_string(account)}, {"path", path}, {"recursive", recursive ? "1" : "0"}},
            "", &r)) {
    return false;
  }
  *listing = r.body;
  return true;
}

bool AdminClient::History(uint32_t account, std::string* sha1_lines) {
  HttpResult r;
  if (!Call("GET", "history", {{"account", std::to_string(account)}}, "", &r)) return false;
  *sha1_lines = r.body;
  return true;
}

bool AdminClient::Get(uint32_t account, const std::string& path, std::string* content) {
  HttpResult r;
  if (!Call("GET", "get", {{"account", std::to_string(account)}, {"path", path}}, "", &r)) return false;
  *content = r.body;
  return true;
}

// Status and key are both always sent, 0 when unused.
bool AdminClient::SetFault(uint16_t command, const std::string& kind, uint16_t status, uint16_t key, uint32_t times) {
  HttpResult r;
  return Call("POST", "fault",
              {{"cmd", std::to_string(command)},
               {"fault", kind},
               {"status", std::to_string(status)},
               {"key", std::to_string(key)},
               {"times", std::to_string(times)}},
              "", &r);
}

bool AdminClient::ClearFaults() {
  HttpResult r;
  return Call("POST", "faults/clear", {}, "", &r);
}

// This and SetGrantLifetime share the "config" op and differ only in the parameter name.
bool AdminClient::SetHeartbeatSlice(uint16_t seconds) {
  HttpResult r;
  return Call("POST", "config", {{"heartbeat_slice", std::to_string(seconds)}}, "", &r);
}

bool AdminClient::SetGrantLifetime(uint32_t seconds) {
  HttpResult r;
  return Call("POST", "config", {{"grant_lifetime", std::to_string(seconds)}}, "", &r);
}

bool AdminClient::Stats(std::string* text) {
  HttpResult r;
  if (!Call("GET", "stats", {}, "", &r)) return false;
  *text = r.body;
  return true;
}

// Only lines matching "cmd <id> <count>" are counted, so "cmd 12 3" sets counts[12] = 3. A
// "version <n>" line fails the literal match and is skipped. counts is cleared only once Stats
// succeeded.
bool AdminClient::CommandCounts(std::map<uint16_t, uint32_t>* counts) {
  std::string text;
  if (!Stats(&text)) return false;
  counts->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    unsigned cmd = 0, count = 0;
    if (sscanf(text.substr(start, end - start).c_str(), "cmd %u %u", &cmd, &count) == 2) {
      (*counts)[static_cast<uint16_t>(cmd)] = count;
    }
    // For a last line without a newline, end equals size and start moves past it, which ends the
    // loop.
    start = end + 1;
  }
  return true;
}

bool AdminClient::Shutdown() {
  HttpResult r;
  return Call("POST", "shutdown", {}, "", &r);
}

// ---- command line ----------------------------------------------------------------------------

namespace {

const char kAdminUsage[] =
    "usage: LumoDevServer.exe admin --data <folder> <command> ...\n"
    "  add-account <account> <password> [<total bytes>]\n"
    "  mint-credential <account>          prints a credential (hex) for the account\n"
    "  put <account> <server path> <local file>\n"
    "  get <account> <server path> <local file>\n"
    "  mkdir <account> <server path>      makes missing parents too\n"
    "  mv <account> <from> <to>\n"
    "  rm <account> <server path>\n"
    "  ls <account> [<server path>] [-r]  d <id> <version> - - <path> / f <id> <version> <size> <SHA-1> <path>\n"
    "  history <account>                  the SHA-1 of every content a client ever committed\n"
    "  fault <command id> <kind> [<status> [<times>]]   kind: status result1 wrong-account wrong-seq\n"
    "                                     missing-key (status = key) silence close http500\n"
    "  clear-faults\n"
    "  heartbeat-slice <seconds>\n"
    "  stats\n"
    "  shutdown\n"
    "With a running server the command goes to it (heartbeat pushes follow); without one it\n"
    "works on the data folder directly.\n";

// The path arrives as UTF-8 and is widened for _wfopen so non-ASCII names open. It is read in
// binary mode in 64 KiB pieces.
bool ReadLocalFile(const std::string& path, std::string* content) {
  FILE* f = _wfopen(Utf8ToWide(path).c_str(), L"rb");
  if (!f) return false;
  content->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) content->append(buf, n);
  fclose(f);
  return true;
}

// Succeeds only when every byte was written and fclose, which flushes, also succeeded.
bool WriteLocalFile(const std::string& path, const std::string& content) {
  FILE* f = _wfopen(Utf8ToWide(path).c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
  return fclose(f) == 0 && ok;
}

// Accepts 1..UINT32_MAX; 0 is rejected as an account.
bool Account(const std::string& text, uint32_t* account) {
  uint64_t n = 0;
  if (!ParseDecimal(text, UINT32_MAX, &n) || n == 0) return false;
  *account = static_cast<uint32_t>(n);
  return true;
}

// a[0] is the command. A matching command whose work fails prints "error: ..." and returns 1. A
// command with the wrong argument count or an unparsable account falls through to the usage text
// and returns 2.
int RunAgainst(AdminClient& admin, const std::vector<std::string>& a, std::string* out) {
  const std::string& cmd = a[0];
  auto fail = [&](const std::string& why) {
    *out += "error: " + why + "\n";
    return 1;
  };
  uint32_t account = 0;
  // a[1] is tried as an account for every command; only the commands that need an account test
  // has_account.
  const bool has_account = a.size() > 1 && Account(a[1], &account);
  if (cmd == "add-account" && a.size() >= 3 && has_account) {
    uint64_t total = 0;
    if (a.size() > 3 && !ParseDecimal(a[3], UINT64_MAX, &total)) return fail("total malformed");
    if (!admin.AddAccount(account, a[2], total)) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "mint-credential" && has_account) {
    std::string credential;
    if (!admin.MintCredential(account, &credential)) return fail(admin.last_error());
    *out += credential + "\n";
    return 0;
  }
  if (cmd == "put" && a.size() == 4 && has_account) {
    std::string content;
    if (!ReadLocalFile(a[3], &content)) return fail("cannot read " + a[3]);
    if (!admin.Put(account, a[2], content)) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "get" && a.size() == 4 && has_account) {
    std::string content;
    if (!admin.Get(account, a[2], &content)) return fail(admin.last_error());
    if (!WriteLocalFile(a[3], content)) return fail("cannot write " + a[3]);
    *out += "ok\n";
    return 0;
  }
  if (cmd == "mkdir" && a.size() == 3 && has_account) {
    if (!admin.Mkdir(account, a[2])) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "mv" && a.size() == 4 && has_account) {
    if (!admin.Move(account, a[2], a[3])) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "rm" && a.size() == 3 && has_account) {
    if (!admin.Remove(account, a[2])) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "ls" && has_account) {
    std::string path = "/";
    bool recursive = false;
    // The arguments after the account may come in any order. "-r" turns on recursion and any other
    // argument replaces the path, so the last one wins; the default path is "/".
    for (size_t i = 2; i < a.size(); ++i) {
      if (a[i] == "-r") {
        recursive = true;
      } else {
        path = a[i];
      }
    }
    std::string listing;
    if (!admin.List(account, path, recursive, &listing)) return fail(admin.last_error());
    *out += listing;
    return 0;
  }
  if (cmd == "history" && a.size() == 2 && has_account) {
    std::string lines;
    if (!admin.History(account, &lines)) return fail(admin.last_error());
    *out += lines;
    return 0;
  }
  if (cmd == "fault" && a.size() >= 3) {
    // The optional number is the status, except for missing-key, where it is the key and the
    // status is 0. For example, "fault 5 missing-key 9" sends status 0 and key 9. times defaults
    // to 1.
    uint64_t command = 0, number = 0, times = 1;
    if (!ParseDecimal(a[1], 0xFFFF, &command)) return fail("command id malformed");
    if (a.size() > 3 && !ParseDecimal(a[3], 0xFFFF, &number)) return fail("status malformed");
    if (a.size() > 4 && !ParseDecimal(a[4], UINT32_MAX, &times)) return fail("times malformed");
    const uint16_t n = static_cast<uint16_t>(number);
    const bool is_key = a[2] == "missing-key";
    if (!admin.SetFault(static_cast<uint16_t>(command), a[2], is_key ? 0 : n, is_key ? n : 0,
                        static_cast<uint32_t>(times))) {
      return fail(admin.last_error());
    }
    *out += "ok\n";
    return 0;
  }
  if (cmd == "clear-faults") {
    if (!admin.ClearFaults()) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "heartbeat-slice" && a.size() == 2) {
    uint64_t seconds = 0;
    if (!ParseDecimal(a[1], 0xFFFF, &seconds)) return fail("seconds malformed");
    if (!admin.SetHeartbeatSlice(static_cast<uint16_t>(seconds))) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  if (cmd == "stats") {
    std::string text;
    if (!admin.Stats(&text)) return fail(admin.last_error());
    *out += text;
    return 0;
  }
  if (cmd == "shutdown") {
    if (!admin.Shutdown()) return fail(admin.last_error());
    *out += "ok\n";
    return 0;
  }
  *out += kAdminUsage;
  return 2;
}

}  // namespace

// --data may appear anywhere; the other arguments keep their order in rest.
int RunAdminCommand(const std::vector<std::string>& args, std::string* out) {
  std::wstring data;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      data = Utf8ToWide(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (data.empty() || rest.empty()) {
    *out += kAdminUsage;
    return 2;
  }
  while (!data.empty() && (data.back() == L'\\' || data.back() == L'/')) data.pop_back();
  uint16_t port = 0;
  std::string token, error;
  if (ReadServerEndpoint(data, &port, &token, &error)) {
    AdminClient admin("127.0.0.1", port, token);
    HttpResult probe;
    // A server that answers its stats is running: the command goes to it.
    if (admin.Call("GET", "stats", {}, "", &probe)) return RunAgainst(admin, rest, out);
    if (probe.status == 403) {
      *out += "error: the server on port " + std::to_string(port) + " refused the admin token\n";
      return 1;
    }
  }
  // shutdown with no server is reported as an error rather than starting a server only to stop it.
  if (rest[0] == "shutdown") {
    *out += "no server is running on this data folder\n";
    return 1;
  }
  // No server: run one inside this process on a free port, without publishing it.
  DevServer server;
  DevServerOptions options;
  options.data_dir = data;
  options.publish_endpoint = false;
  if (!server.Start(options, &error)) {
    *out += "error: " + error + "\n";
    return 1;
  }
  AdminClient admin("127.0.0.1", server.port(), server.admin_token());
  const int rc = RunAgainst(admin, rest, out);
  // The in-process server is stopped whatever the command returned.
  server.Stop();
  return rc;
}

}  // namespace devserver
