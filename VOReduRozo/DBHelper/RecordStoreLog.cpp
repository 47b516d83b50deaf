#include "VOReduRozo/DBHelper/RecordStoreLog.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "VOReduRozo/DBHelper/Utf8Text.h"

namespace {

std::atomic<RecordStoreLogSink> g_sink{nullptr};

constexpr size_t kMaxLine = 1024;  // longer lines are cut to 1023 characters

void Deliver(const std::string& line) {
  if (RecordStoreLogSink sink = g_sink.load()) sink(line);
}

}  // namespace

void RecordStoreLogA(const char* format, ...) {
  char buffer[kMaxLine];
  va_list args;
  va_start(args, format);
  const int n = _vsnprintf(buffer, kMaxLine - 1, format, args);
  va_end(args);
  buffer[kMaxLine - 1] = '\0';
  if (n < 0) buffer[kMaxLine - 1] = '\0';
  Deliver(buffer);
}

void RecordStoreLogW(const wchar_t* format, ...) {
  wchar_t buffer[kMaxLine];
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(buffer, kMaxLine - 1, format, args);
  va_end(args);
  buffer[kMaxLine - 1] = L'\0';
  (void)n;
  Deliver(dbhelper::ToUtf8(buffer));
}

void SetRecordStoreLogSinkForTesting(RecordStoreLogSink sink) { g_sink.store(sink); }
