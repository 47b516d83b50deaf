/*
 * Fills a 64 KiB part buffer in big-endian order: each writer splits its value into bytes, most
 * significant first, and passes them to Write, which refuses any write that would reach the last
 * byte.
 */
#include "services/report/ReportStream.h"

#include <cstring>

CReportStream::CReportStream() : buffer_(new uint8_t[kCapacity]) {}

// With 65534 bytes filled, one more byte fits (65535 < 65536), but two do not.
bool CReportStream::Write(const uint8_t* bytes, size_t count) {
  // The last byte of the buffer is never used: a value may not reach the end.
  if (size_ + count >= kCapacity) return false;
  memcpy(buffer_.get() + size_, bytes, count);
  size_ += count;
  return true;
}

bool CReportStream::WriteByte(uint8_t value) { return Write(&value, 1); }

bool CReportStream::WriteUInt16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(bytes, 2);
}

bool CReportStream::WriteUInt32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(bytes, 4);
}

bool CReportStream::WriteUInt64(uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return Write(bytes, 8);
}

bool CReportStream::WriteString(const char* text) {
  const size_t length = text != nullptr ? strlen(text) : 0;
  // The length word, the text and the zero are checked together, so a string is written whole or
  // not at all, and the three writes below cannot fail.
  if (size_ + length + 3 >= kCapacity) return false;
  WriteUInt16(static_cast<uint16_t>(length + 1));
  if (length) Write(reinterpret_cast<const uint8_t*>(text), length);
  return WriteByte(0);
}
