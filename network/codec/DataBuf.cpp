/*
 * Keeps one block of storage: consumed_ bytes already read at the front, then length_ unread bytes
 * starting at read_, then free space up to capacity_; writes land at read_ + length_. Readers only
 * move read_ forward, and Reserve alone moves data, sliding the unread bytes to the front before
 * doubling the block. Attached caller bytes are never written or reallocated.
 */
#include "network/codec/DataBuf.h"

#include <cstdlib>
#include <cstring>

namespace svrlib {

DataBuf::DataBuf() : read_(nullptr), buffer_(nullptr), owned_(false), consumed_(0), capacity_(0), length_(0) {}

DataBuf::~DataBuf() { Free(); }

// Attached bytes belong to the caller, so only owned storage is freed.
void DataBuf::Free() {
  if (owned_) free(buffer_);
  buffer_ = nullptr;
  read_ = nullptr;
  owned_ = false;
  consumed_ = capacity_ = length_ = 0;
}

void DataBuf::Clear() {
  read_ = buffer_;
  consumed_ = 0;
  length_ = 0;
}

int DataBuf::Reserve(uint32_t n) {
  // Checked in 64 bits so the sum cannot wrap. Example: capacity 128, consumed 100, length 20 and
  // n 30 need 150, so the 20 unread bytes are moved down, and the resulting want of 50 then fits
  // in 128.
  const uint64_t need = uint64_t(consumed_) + length_ + n;
  if (capacity_ >= need) return 0;
  if (!owned_ && buffer_ != nullptr) return -1;  // attached bytes are never written or moved
  if (length_ > 0 && read_ != buffer_) memmove(buffer_, read_, length_);
  read_ = buffer_;
  consumed_ = 0;
  const uint64_t want = uint64_t(length_) + n;
  // The bytes already read may have made enough room.
  if (capacity_ >= want) return 0;
  // A fresh buffer asked for 300 bytes grows 128, 256, 512.
  uint64_t capacity = capacity_ < kMinCapacity ? kMinCapacity : capacity_;
  while (capacity < want) capacity *= 2;
  if (capacity > 0xFFFFFFFFull) return -1;
  // With a null buffer_ realloc allocates; on failure the old block and its data are kept.
  uint8_t* grown = static_cast<uint8_t*>(realloc(buffer_, size_t(capacity)));
  if (grown == nullptr) return -1;
  buffer_ = grown;
  read_ = buffer_;
  owned_ = true;
  capacity_ = uint32_t(capacity);
  return 0;
}

void DataBuf::Consume(uint32_t n) {
  // Clear also rewinds read_ and consumed_, so the whole capacity is writable again without
  // compacting.
  if (n < length_) {
    read_ += n;
    consumed_ += n;
    length_ -= n;
  } else {
    Clear();
  }
}

bool DataBuf::Allocate(uint32_t n) {
  Free();
  const uint32_t capacity = n < kMinCapacity ? kMinCapacity : n;
  buffer_ = static_cast<uint8_t*>(malloc(capacity));
  if (buffer_ == nullptr) return false;
  owned_ = true;
  capacity_ = capacity;
  read_ = buffer_;
  return true;
}

void DataBuf::Attach(const uint8_t* data, uint32_t n) {
  Free();
  // The attached bytes are only read; writers refuse to grow a buffer they do not own, and a
  // full attached buffer has no room to write into.
  buffer_ = const_cast<uint8_t*>(data);
  read_ = buffer_;
  // A null pointer leaves an empty unowned buffer that Reserve may later allocate.
  capacity_ = data != nullptr ? n : 0;
  length_ = capacity_;
}

bool DataBuf::WriteBytes(const void* data, uint32_t n) {
  // Zero bytes succeed before any size check or copy.
  if (n == 0) return true;
  if (n > kMaxItemSize || Reserve(n) != 0) return false;
  memcpy(WritePos(), data, n);
  length_ += n;
  return true;
}

bool DataBuf::WriteU8(uint8_t v) { return WriteBytes(&v, 1); }

bool DataBuf::WriteU16(uint16_t v) {
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return WriteBytes(b, 2);
}

bool DataBuf::WriteU32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return WriteBytes(b, 4);
}

bool DataBuf::WriteString16(const void* data, size_t n) {
  // A longer key is refused rather than written with a wrapped length.
  if (n > 0xFFFF || n + 2 > kMaxItemSize) return false;
  if (Reserve(uint32_t(n) + 2) != 0) return false;
  return WriteU16(uint16_t(n)) && WriteBytes(data, uint32_t(n));
}

bool DataBuf::WriteBlock32(const void* data, size_t n) {
  if (n > kMaxItemSize - 4) return false;
  if (Reserve(uint32_t(n) + 4) != 0) return false;
  return WriteU32(uint32_t(n)) && WriteBytes(data, uint32_t(n));
}

bool DataBuf::ReadBytes(uint32_t n, const uint8_t** data) {
  if (n > length_) return false;
  *data = read_;
  // Only advance: the pointer handed out stays valid until the next write.
  read_ += n;
  consumed_ += n;
  length_ -= n;
  return true;
}

bool DataBuf::ReadU8(uint8_t* v) {
  const uint8_t* p;
  if (!ReadBytes(1, &p)) return false;
  *v = p[0];
  return true;
}

bool DataBuf::ReadU16(uint16_t* v) {
  const uint8_t* p;
  if (!ReadBytes(2, &p)) return false;
  *v = uint16_t((p[0] << 8) | p[1]);
  return true;
}

bool DataBuf::ReadU32(uint32_t* v) {
  const uint8_t* p;
  if (!ReadBytes(4, &p)) return false;
  *v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  return true;
}

bool DataBuf::ReadString16(const uint8_t** data, uint16_t* n) {
  if (length_ < 2) return false;
  // The length is peeked without advancing, so 00 03 followed by only two bytes (5 needed, 4
  // present) fails with nothing consumed.
  const uint16_t len = uint16_t((read_[0] << 8) | read_[1]);
  if (uint32_t(len) + 2 > length_) return false;
  read_ += 2;
  consumed_ += 2;
  length_ -= 2;
  *n = len;
  return ReadBytes(len, data);
}

bool DataBuf::ReadBlock32(const uint8_t** data, uint32_t* n) {
  if (length_ < 4) return false;
  const uint32_t len =
      (uint32_t(read_[0]) << 24) | (uint32_t(read_[1]) << 16) | (uint32_t(read_[2]) << 8) | uint32_t(read_[3]);
  // Subtracting avoids the overflow that len + 4 would cause for a length near 0xFFFFFFFF; length_
  // is at least 4 here, so it cannot wrap.
  if (len > length_ - 4) return false;
  read_ += 4;
  consumed_ += 4;
  length_ -= 4;
  *n = len;
  return ReadBytes(len, data);
}

}  // namespace svrlib
