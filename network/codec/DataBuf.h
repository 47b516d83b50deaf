// svrlib::DataBuf: the growable byte buffer that key-value records are written into and read
// from. Writes append after the unread bytes; reads take from the front. Every count, length and
// key the codec writes is big-endian. Readers fail (and consume nothing) when fewer bytes remain
// than they need, so a record from the network can never make them read past its end.
// Not thread-safe: one owner at a time.
#ifndef NETWORK_DATABUF_H_
#define NETWORK_DATABUF_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace svrlib {

class DataBuf {
 public:
  // The largest single item (key with its length, or block with its length) a writer accepts.
  static const uint32_t kMaxItemSize = 0x400000;
  static const uint32_t kMinCapacity = 128;

  DataBuf();
  ~DataBuf();
  DataBuf(const DataBuf&) = delete;
  DataBuf& operator=(const DataBuf&) = delete;

  // Makes room for n more bytes after the data. 0 on success, -1 when an attached buffer cannot
  // hold them or memory runs out.
  int Reserve(uint32_t n);
  // Drops n bytes from the front; dropping all of them (or more) empties the buffer.
  void Consume(uint32_t n);
  // Owns a fresh empty buffer of max(n, 128) bytes. False when memory runs out.
  bool Allocate(uint32_t n);
  // Reads the caller's bytes in place (not copied, not owned, cannot grow). The bytes must
  // outlive the reads.
  void Attach(const uint8_t* data, uint32_t n);
  // Empties the buffer, keeping its storage.
  void Clear();

  const uint8_t* Data() const { return read_; }
  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t ConsumedCount() const { return consumed_; }
  bool Owned() const { return owned_; }

  // Writers: false when the item is too large or the buffer cannot grow (nothing is written).
  bool WriteU8(uint8_t v);
  bool WriteU16(uint16_t v);
  bool WriteU32(uint32_t v);
  bool WriteBytes(const void* data, uint32_t n);  // raw, no length
  bool WriteString16(const void* data, size_t n);  // u16 length, then the bytes
  bool WriteBlock32(const void* data, size_t n);   // u32 length, then the bytes

  // Readers: false when fewer bytes remain than needed (nothing is consumed). The pointers they
  // hand out point into the buffer and stay valid until it is written to or freed.
  bool ReadU8(uint8_t* v);
  bool ReadU16(uint16_t* v);
  bool ReadU32(uint32_t* v);
  bool ReadBytes(uint32_t n, const uint8_t** data);
  bool ReadString16(const uint8_t** data, uint16_t* n);
  bool ReadBlock32(const uint8_t** data, uint32_t* n);

 private:
  void Free();
  uint8_t* WritePos() { return buffer_ + (read_ - buffer_) + length_; }

  const uint8_t* read_;  // first unread byte
  uint8_t* buffer_;
  bool owned_;
  uint32_t consumed_;
  uint32_t capacity_;
  uint32_t length_;
};

}  // namespace svrlib

#endif  // NETWORK_DATABUF_H_
