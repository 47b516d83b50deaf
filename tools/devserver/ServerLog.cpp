/*
 * Writes timestamped event lines to a log file and, optionally, to standard error, holding one
 * mutex so that lines from different threads never interleave. Open may be called again; it closes
 * any earlier handle first and moves to the end of the new file. Redact turns a secret into a
 * short tag, keyed with random bytes drawn once per process.
 */
#include "tools/devserver/ServerLog.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "Util/Digest.h"
#include "tools/devserver/Tokens.h"

namespace devserver {

ServerLog::~ServerLog() { Close(); }

bool ServerLog::Open(const std::wstring& path, bool also_stderr) {
  std::lock_guard<std::mutex> hold(lock_);
  stderr_ = also_stderr;
  if (file_) CloseHandle(file_);
  // Opens the file, or creates it, without truncating it. Other processes may read, write or
  // delete it meanwhile.
  file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; it is turned into null so that
  // one test covers "not open".
  if (file_ == INVALID_HANDLE_VALUE) file_ = nullptr;
  LARGE_INTEGER end = {};
  // If the seek to the end fails, the handle is closed, so the log is either positioned at its end
  // or not open at all.
  if (file_ && !SetFilePointerEx(file_, end, nullptr, FILE_END)) {
    CloseHandle(file_);
    file_ = nullptr;
  }
  return file_ != nullptr;
}

void ServerLog::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

void ServerLog::Line(const std::string& text) {
  SYSTEMTIME t;
  // The stamp is UTC time plus the calling thread's id. It is built before the lock is taken, so
  // formatting never holds up other threads.
  GetSystemTime(&t);
  char stamp[64];
  _snprintf(stamp, sizeof stamp - 1, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", t.wYear, t.wMonth, t.wDay, t.wHour,
            t.wMinute, t.wSecond, t.wMilliseconds, static_cast<unsigned long>(GetCurrentThreadId()));
  // _snprintf leaves the buffer unterminated when it truncates, hence the explicit terminator.
  stamp[sizeof stamp - 1] = '\0';
  std::string line;
  line.reserve(sizeof stamp + text.size() + 1);
  line += stamp;
  line += text;
  // One line per event: a stray line break from the peer's data cannot forge log lines.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line += "\n";
  std::lock_guard<std::mutex> hold(lock_);
  if (file_) {
    DWORD wrote = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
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
  // Only the first 4 digest bytes show, as 8 hex digits, followed by the length. For example, a
  // 64-character secret gives "#", then 8 digits, then "(64)".
  return "#" + HexUpper(digest, 4) + "(" + std::to_string(secret.size()) + ")";
}

}  // namespace devserver
