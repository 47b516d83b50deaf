/*
 * Holds one packet as a header object plus the wire bytes. Received bytes fill the buffer and the
 * header is read from its front. IsComplete and Parse judge the length announced in the buffer
 * bytes themselves. GetData writes the header fields back over the front before the bytes go out.
 * Body accessors cut the body to the header's length and to the buffer size.
 */
#include "network/codec/Packet.h"

#include <algorithm>

namespace DiskNetWork {

VUDiskBinPacket::VUDiskBinPacket() : header_(new VUDiskHeader), kind_(0) {}

VUDiskBinPacket::VUDiskBinPacket(const uint8_t* data, size_t size, int kind) : header_(CreateHeader(kind)), kind_(kind) {
  // Too few bytes leave the default header and an empty buffer, which IsComplete never reports as
  // complete.
  if (data == nullptr || size < header_->HeaderSize()) return;
  header_->Read(data);
  buffer_.assign(data, data + size);
}

VUDiskBinPacket::VUDiskBinPacket(std::vector<uint8_t>&& bytes, int kind) : header_(CreateHeader(kind)), kind_(kind) {
  if (bytes.size() < header_->HeaderSize()) return;
  header_->Read(bytes.data());
  buffer_ = std::move(bytes);
}

VUDiskBinPacket::~VUDiskBinPacket() {}

// The placeholder header is replaced at once by operator=.
VUDiskBinPacket::VUDiskBinPacket(const VUDiskBinPacket& other) : header_(new VUDiskHeader), kind_(0) { *this = other; }

VUDiskBinPacket& VUDiskBinPacket::operator=(const VUDiskBinPacket& other) {
  // Returning early keeps the buffer from being assigned from its own iterators.
  if (this == &other) return *this;
  header_ = other.header_->Clone();
  kind_ = other.kind_;
  // After ResetForRequest the buffer holds 16384 bytes, but with a header length of 100 only those
  // 100 bytes are copied.
  const size_t n = std::min<size_t>(other.header_->GetLength(), other.buffer_.size());
  buffer_.assign(other.buffer_.begin(), other.buffer_.begin() + n);
  return *this;
}

bool VUDiskBinPacket::IsComplete(size_t available, bool* length_valid) const {
  const uint32_t header_size = header_->HeaderSize();
  if (available > buffer_.size()) available = buffer_.size();
  if (available < header_size) return false;
  // Reads the length from the buffer, not from the header object. For a disk header with 100 bytes
  // available, an announced 80 is complete, 120 is valid but incomplete, and 30 is invalid.
  const uint32_t length = header_->GetNetLength(buffer_.data());
  const bool valid = length >= header_size && length <= kMaxPacketLength;
  if (length_valid != nullptr) *length_valid = valid;
  return valid && length <= available;
}

std::unique_ptr<VUDiskBinPacket> VUDiskBinPacket::Parse(const uint8_t* data, size_t size, int kind) {
  std::unique_ptr<VUDiskBinPacket> packet(new VUDiskBinPacket(data, size, kind));
  if (!packet->IsComplete(size)) packet.reset();
  return packet;
}

uint8_t* VUDiskBinPacket::GetData() {
  if (buffer_.size() < header_->HeaderSize()) return nullptr;
  header_->Write(buffer_.data());
  return buffer_.data();
}

const uint8_t* VUDiskBinPacket::GetBody() const {
  if (buffer_.size() < header_->HeaderSize()) return nullptr;
  return buffer_.data() + header_->HeaderSize();
}

uint8_t* VUDiskBinPacket::GetBody() {
  if (buffer_.size() < header_->HeaderSize()) return nullptr;
  return buffer_.data() + header_->HeaderSize();
}

uint32_t VUDiskBinPacket::GetBodyLength() const {
  const uint32_t header_size = header_->HeaderSize();
  // A header length of 80 with a 70-byte buffer gives a 12-byte body, and a length below the
  // header size gives 0.
  const size_t end = std::min<size_t>(header_->GetLength(), buffer_.size());
  return end > header_size ? uint32_t(end - header_size) : 0;
}

// Only the buffer is reset; the header keeps its fields.
void VUDiskBinPacket::ResetForRequest() { buffer_.assign(kRequestBufferSize, 0); }

VUDiskHeader* VUDiskBinPacket::DiskHeader() {
  return kind_ == kLogHeaderKind ? nullptr : static_cast<VUDiskHeader*>(header_.get());
}

const VUDiskHeader* VUDiskBinPacket::DiskHeader() const {
  return kind_ == kLogHeaderKind ? nullptr : static_cast<const VUDiskHeader*>(header_.get());
}

VULogHeader* VUDiskBinPacket::LogHeader() {
  return kind_ == kLogHeaderKind ? static_cast<VULogHeader*>(header_.get()) : nullptr;
}

}  // namespace DiskNetWork
