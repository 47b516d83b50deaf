// DiskNetWork::VUDiskBinPacket: one storage-protocol packet, a header object plus the buffer that
// holds the whole wire image (header bytes first, body after). It decides whether a received byte
// run is a complete packet; every length it reads from the wire is checked before use.
// Not thread-safe: a packet belongs to one exchange at a time.
#ifndef NETWORK_PACKET_H_
#define NETWORK_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/codec/PacketHeader.h"

namespace DiskNetWork {

class VUDiskBinPacket {
 public:
  // The largest total length a header may announce (50 MiB).
  static const uint32_t kMaxPacketLength = 0x3200000;
  // Size of a request's working buffer; header plus body never exceed it.
  static const uint32_t kRequestBufferSize = 16384;

  // A VUDiskHeader with its defaults, an empty buffer, header kind 0.
  VUDiskBinPacket();
  // From received bytes: a header of the given kind (kLogHeaderKind selects VULogHeader). With
  // fewer bytes than the header size the packet stays empty; otherwise the header is read from
  // the first bytes and the buffer holds all of them.
  VUDiskBinPacket(const uint8_t* data, size_t size, int kind);
  // The same, taking the received bytes over instead of copying them.
  VUDiskBinPacket(std::vector<uint8_t>&& bytes, int kind);
  virtual ~VUDiskBinPacket();

  VUDiskBinPacket(const VUDiskBinPacket& other);
  // Takes the source's header kind and header; copies its buffer up to the header's total length
  // and never more than the source buffer holds.
  VUDiskBinPacket& operator=(const VUDiskBinPacket& other);

  // Whether `available` received bytes (never more than the buffer holds) form a complete packet:
  // the announced length lies between the header size and the available count. *length_valid,
  // when asked for and the header is there, tells whether the announced length is usable at all
  // (header size <= length <= 50 MiB); an invalid one never becomes complete and the connection
  // should be dropped rather than waited on.
  bool IsComplete(size_t available, bool* length_valid = nullptr) const;

  // A packet of the bytes when they are complete, else null.
  static std::unique_ptr<VUDiskBinPacket> Parse(const uint8_t* data, size_t size, int kind);

  // Writes the current header over the buffer's first bytes and returns the buffer; null when
  // the buffer is shorter than a header.
  uint8_t* GetData();
  size_t GetDataLength() const { return buffer_.size(); }
  // The first byte after the header (null when the buffer is empty) and the body's length as
  // the header announces it, cut to what the buffer holds.
  const uint8_t* GetBody() const;
  uint8_t* GetBody();
  uint32_t GetBodyLength() const;

  // Refills the buffer with 16384 zero bytes for a request to be written into.
  void ResetForRequest();

  HeaderBase& Header() { return *header_; }
  const HeaderBase& Header() const { return *header_; }
  // The header as its kind, or null when it is of the other kind.
  VUDiskHeader* DiskHeader();
  const VUDiskHeader* DiskHeader() const;
  VULogHeader* LogHeader();
  int Kind() const { return kind_; }
  std::vector<uint8_t>& Buffer() { return buffer_; }
  const std::vector<uint8_t>& Buffer() const { return buffer_; }

 private:
  std::unique_ptr<HeaderBase> header_;
  std::vector<uint8_t> buffer_;
  int kind_;
};

}  // namespace DiskNetWork

#endif  // NETWORK_PACKET_H_
