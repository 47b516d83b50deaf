// The development server's log: one line per event, to a file in the data folder and, when
// asked, to the standard error stream. Thread-safe. Callers never pass secrets: credentials,
// keys and cookies are redacted before they reach a log line (see Redact).
#ifndef TOOLS_DEVSERVER_SERVERLOG_H_
#define TOOLS_DEVSERVER_SERVERLOG_H_

#include <cstdio>
#include <mutex>
#include <string>

namespace devserver {

class ServerLog {
 public:
  ServerLog() {}
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  bool Open(const std::wstring& path, bool also_stderr);
  void Line(const std::string& text);
  void Close();

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
  bool stderr_ = false;
};

// "ABCD…(64)": the first four characters and the length of a secret, enough to tell two apart.
std::string Redact(const std::string& secret);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_SERVERLOG_H_
