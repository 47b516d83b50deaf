// The admin side of the development server, as a client: a small blocking HTTP client and the
// calls of the admin endpoints (accounts, credentials, tree changes as another client would
// make them, fault injection, settings, shutdown). Used by the admin command line and by the
// test fixture. One object per thread.
#ifndef TOOLS_DEVSERVER_ADMINCLIENT_H_
#define TOOLS_DEVSERVER_ADMINCLIENT_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One request on a fresh connection to host:port, answered within `timeout_ms`. False when the
// connection, the send or the reply fails (*error says why).
bool HttpCall(const std::string& host, uint16_t port, const std::string& method, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
              HttpResult* result, std::string* error, unsigned timeout_ms = 30000);

// Port and admin token of a running server, read from its data folder.
bool ReadServerEndpoint(const std::wstring& data_dir, uint16_t* port, std::string* token, std::string* error);

class AdminClient {
 public:
  AdminClient() {}
  AdminClient(const std::string& host, uint16_t port, const std::string& token)
      : host_(host), port_(port), token_(token) {}

  // Each call returns true on HTTP 200; otherwise false with the reply (or the failure) in
  // last_error().
  bool AddAccount(uint32_t account, const std::string& password, uint64_t total_space = 0);
  bool MintCredential(uint32_t account, std::string* credential_hex);
  bool Put(uint32_t account, const std::string& path, const std::string& content);
  bool Mkdir(uint32_t account, const std::string& path);
  bool Move(uint32_t account, const std::string& from, const std::string& to);
  bool Remove(uint32_t account, const std::string& path);
  // Lines "d <id> <version> - - <path>" and "f <id> <version> <size> <SHA1> <path>".
  bool List(uint32_t account, const std::string& path, bool recursive, std::string* listing);
  bool Get(uint32_t account, const std::string& path, std::string* content);
  // One line per content (SHA-1, upper-case hex) that a client ever committed to the account.
  bool History(uint32_t account, std::string* sha1_lines);
  // kind: status, result1, wrong-account, wrong-seq, missing-key, silence, close, http500.
  bool SetFault(uint16_t command, const std::string& kind, uint16_t status = 0, uint16_t key = 0, uint32_t times = 1);
  bool ClearFaults();
  bool SetHeartbeatSlice(uint16_t seconds);
  bool SetGrantLifetime(uint32_t seconds);
  // "version <n>" then "cmd <id> <count>" lines.
  bool Stats(std::string* text);
  // Requests per command id from Stats.
  bool CommandCounts(std::map<uint16_t, uint32_t>* counts);
  bool Shutdown();

  // Any admin operation: POST/GET/PUT /lumo_admin/<op>?<query>.
  bool Call(const std::string& method, const std::string& op, const std::vector<std::pair<std::string, std::string>>& query,
            const std::string& body, HttpResult* result);

  const std::string& last_error() const { return last_error_; }
  uint16_t port() const { return port_; }

 private:
  std::string host_ = "127.0.0.1";
  uint16_t port_ = 0;
  std::string token_;
  std::string last_error_;
};

// The "admin" command line: args after "admin". Writes what the command prints to *out and
// returns the process exit code (0 success).
int RunAdminCommand(const std::vector<std::string>& args, std::string* out);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_ADMINCLIENT_H_
