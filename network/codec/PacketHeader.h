// The two header kinds of a storage-protocol packet. A header object keeps its fields as typed
// host-order values; Write and Read convert to and from the wire image explicitly (big-endian
// numbers, raw byte runs copied as they are), so no object memory ever goes on the wire.
// Not thread-safe: a header belongs to one packet.
#ifndef NETWORK_PACKETHEADER_H_
#define NETWORK_PACKETHEADER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DiskNetWork {

class HeaderBase {
 public:
  virtual ~HeaderBase() {}

  // Stores the total packet length (header included).
  virtual void SetLength(uint32_t total) = 0;
  // The stored total packet length.
  virtual uint32_t GetLength() const = 0;
  // The total length announced by wire bytes (at least HeaderSize() of them), without parsing.
  virtual uint32_t GetNetLength(const uint8_t* wire) const = 0;
  virtual uint32_t HeaderSize() const = 0;
  // Writes exactly HeaderSize() wire bytes.
  virtual void Write(uint8_t* wire) const = 0;
  // Reads exactly HeaderSize() wire bytes.
  virtual void Read(const uint8_t* wire) = 0;
  virtual std::unique_ptr<HeaderBase> Clone() const = 0;
};

// The 58-byte header of every request and reply of the storage protocol.
class VUDiskHeader : public HeaderBase {
 public:
  static const uint32_t kSize = 58;

  VUDiskHeader();

  void SetLength(uint32_t total) override;  // a total below 58 leaves the field unchanged
  uint32_t GetLength() const override { return length; }
  uint32_t GetNetLength(const uint8_t* wire) const override;
  uint32_t HeaderSize() const override { return kSize; }
  void Write(uint8_t* wire) const override;
  void Read(const uint8_t* wire) override;
  std::unique_ptr<HeaderBase> Clone() const override;

  // Wire offsets: 0, 2, 10, 14, 16, 20, 24 (16 raw bytes), 40, 42, 43, 44, 48, 50 (8 raw bytes).
  uint16_t protocol_version;
  uint64_t client_version;
  uint32_t client_type;
  uint16_t reserved;
  uint32_t sequence;
  uint32_t account;
  uint8_t account_key[16];
  uint16_t command;
  uint8_t flag;
  uint8_t client_flag;
  uint32_t length;
  uint16_t result;
  uint8_t tail[8];
};

// The 21-byte header of the second kind (header kind 1).
class VULogHeader : public HeaderBase {
 public:
  static const uint32_t kSize = 21;

  VULogHeader();

  // Above 65535 the short field becomes 0 and the long field the total; otherwise the short field
  // takes the total (the long field keeps its value).
  void SetLength(uint32_t total) override;
  // The short length when non-zero, else the long length.
  uint32_t GetLength() const override;
  uint32_t GetNetLength(const uint8_t* wire) const override;
  uint32_t HeaderSize() const override { return kSize; }
  void Write(uint8_t* wire) const override;
  void Read(const uint8_t* wire) override;
  std::unique_ptr<HeaderBase> Clone() const override;

  // Wire offsets: 0, 1, 3, 5, 7, 9, 13, 17 (4 raw bytes, never swapped).
  uint8_t kind;
  uint16_t version;
  uint16_t short_length;
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t reserved3;
  uint32_t long_length;
  uint8_t reserved_raw[4];
};

// Header kind value that selects VULogHeader; any other selects VUDiskHeader.
const int kLogHeaderKind = 1;

std::unique_ptr<HeaderBase> CreateHeader(int kind);

}  // namespace DiskNetWork

#endif  // NETWORK_PACKETHEADER_H_
