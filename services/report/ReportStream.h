#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One part of a report packet: a fixed 64 KiB buffer that the writers fill in network
// (big-endian) order. A writer that would reach the end of the buffer writes nothing and answers
// false; callers do not test it, so a record that does not fit is cut. One thread.
class CReportStream {
 public:
  static constexpr size_t kCapacity = 0x10000;

  CReportStream();
  CReportStream(const CReportStream&) = delete;
  CReportStream& operator=(const CReportStream&) = delete;

  bool WriteByte(uint8_t value);
  bool WriteUInt16(uint16_t value);
  bool WriteUInt32(uint32_t value);
  bool WriteUInt64(uint64_t value);
  // u16 (length + 1), the text's bytes and its terminating zero.
  bool WriteString(const char* text);

  const uint8_t* data() const { return buffer_.get(); }
  size_t size() const { return size_; }

 private:
  bool Write(const uint8_t* bytes, size_t count);

  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;
};
