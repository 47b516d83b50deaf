// The development server's log: one line per event, to a file in the data folder and, when
// asked, to the standard error stream. Thread-safe. Callers never pass secrets: credentials,
// keys and cookies are redacted before they reach a log line (see Redact).
#ifndef TOOLS_DEVSERVER_SERVERLOG_H_
#define TOOLS_DEVSERVER_SERVERLOG_H_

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
  // Written from its end as it was at the open, each line one write at the file's position:
  // the server is the only writer of its data folder's log (the database's lock keeps a second
  // one out before it opens the log). Not opened for appending: under Wine each append asks the
  // file's size first and sets the position after it (three system calls a line, not one); the
  // C runtime's append mode also asked the file's attributes.
  void* file_ = nullptr;  // the file's HANDLE; null when not open
  bool stderr_ = false;
};

// "#1A2B3C4D(64)": a digest keyed with a secret of this run, and the length of a secret. Lines of
// one run can be matched up; no character of the value shows.
std::string Redact(const std::string& secret);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_SERVERLOG_H_
