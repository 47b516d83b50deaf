#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "services/ipc/IpcAddress.h"

// What crosses the IPC pipe: a 44-byte header (little-endian, as a little-endian machine lays it
// out in memory) followed by a body whose layout belongs to the message id.
namespace IPC {

struct IpcHeader {
  IpcAddress target;     // the receiver
  IpcAddress source;     // the sender
  uint32_t message_id;
  uint32_t total_size;   // 44 + body length
  uint32_t sequence;     // a reply carries its request's
  uint16_t reply_flag;   // 1 in a reply
  uint16_t wants_reply;  // 1 when the sender blocks for the answer; copied into the reply
  uint32_t result;       // 0, or a result code in a status reply
};
static_assert(sizeof(IpcHeader) == 44, "the header is 44 bytes on the wire");

constexpr uint32_t kIpcHeaderSize = sizeof(IpcHeader);
// The largest message, header included, that an endpoint takes (its message buffers' size).
constexpr uint32_t kMaxIpcMessageSize = 1048576;

// Reserved message ids; every other id is an application message.
constexpr uint32_t IPC_MSG_REPLY = 10000;          // status reply: no body, the result field says why
constexpr uint32_t IPC_MSG_CONNECT = 10001;        // an endpoint announces itself to the hub
constexpr uint32_t IPC_MSG_QUERY_SERVICE = 10003;  // addresses that match a pattern, from the hub

// One message in memory: its raw bytes, header first. Owned by whoever made it.
class IpcMessage {
 public:
  IpcMessage() = default;
  IpcMessage(const void* bytes, size_t n) { Append(bytes, n); }
  virtual ~IpcMessage() = default;

  // Appends raw bytes; the total size, id and sequence are taken from the header as soon as 44
  // bytes are held.
  void Append(const void* bytes, size_t n);

  bool has_header() const { return raw_.size() >= kIpcHeaderSize; }
  // A copy of the header; all zero while fewer than 44 bytes are held.
  IpcHeader header() const;
  // The bytes after the header, at most as many as the header's total size announces; null when
  // there are none.
  const uint8_t* body() const;
  uint32_t body_length() const;

  uint32_t total_size() const { return total_size_; }
  uint32_t message_id() const { return message_id_; }
  uint32_t sequence() const { return sequence_; }
  const std::string& raw() const { return raw_; }

 private:
  std::string raw_;
  uint32_t total_size_ = 0;
  uint32_t message_id_ = 0;
  uint32_t sequence_ = 0;
};

// The sequence of a new request: the sender's first two address parts over the low 16 bits of
// its counter, so (0, session 1) numbers its first request 0x00010001.
uint32_t MakeIpcSequence(const IpcAddress& own, uint32_t counter);

// A request: reply flag 0, result 0.
std::unique_ptr<IpcMessage> BuildIpcRequest(uint32_t message_id, const void* body, uint32_t body_length,
                                            const IpcAddress& target, const IpcAddress& source, uint32_t sequence,
                                            bool wants_reply);
// An ordinary reply (reply flag 1, result 0), or any reply given its fields.
std::unique_ptr<IpcMessage> BuildIpcReply(uint32_t sequence, const IpcAddress& target, const IpcAddress& source,
                                          uint32_t message_id, const void* body, uint32_t body_length,
                                          bool wants_reply);
// The answer of a receiver that cannot serve `request`: id 10000, no body, addresses of the
// request swapped, its sequence, reply flag 1, wants reply 0, result `result`.
std::unique_ptr<IpcMessage> BuildStatusReply(const IpcHeader& request, uint32_t result);

}  // namespace IPC
