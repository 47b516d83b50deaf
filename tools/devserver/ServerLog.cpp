#include "tools/devserver/ServerLog.h"

#include <windows.h>

#include <vector>

#include "Util/Digest.h"
#include "tools/devserver/Tokens.h"

namespace devserver {

ServerLog::~ServerLog() { Close(); }

bool ServerLog::Open(const std::wstring& path, bool also_stderr) {
  std::lock_guard<std::mutex> hold(lock_);
  stderr_ = also_stderr;
  if (file_) fclose(file_);
  file_ = _wfopen(path.c_str(), L"ab");
  return file_ != nullptr;
}

void ServerLog::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
}

void ServerLog::Line(const std::string& text) {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char stamp[64];
  _snprintf(stamp, sizeof stamp - 1, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", t.wYear, t.wMonth, t.wDay, t.wHour,
            t.wMinute, t.wSecond, t.wMilliseconds, static_cast<unsigned long>(GetCurrentThreadId()));
  stamp[sizeof stamp - 1] = '\0';
  std::string line = stamp + text;
  // One line per event: a stray line break from the peer's data cannot forge log lines.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line += "\n";
  std::lock_guard<std::mutex> hold(lock_);
  if (file_) {
    fwrite(line.data(), 1, line.size(), file_);
    fflush(file_);
  }
  if (stderr_) {
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
  }
}

std::string Redact(const std::string& secret) {
  if (secret.empty()) return "(empty)";
  // Keyed with a secret of this run: lines of one run can be matched, nothing of the value shows.
  static const std::vector<uint8_t> run_key = RandomBytes(16);
  Sha1Context context;
  Sha1Update(&context, run_key.data(), run_key.size());
  Sha1Update(&context, secret.data(), secret.size());
  uint8_t digest[kSha1DigestSize];
  Sha1Final(&context, digest);
  return "#" + HexUpper(digest, 4) + "(" + std::to_string(secret.size()) + ")";
}

}  // namespace devserver
