#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "services/ipc/IOBuffer.h"
#include "services/ipc/PipeServer.h"

namespace IPC {

// Cuts one connection's byte stream into messages: a 44-byte header whose total-size field
// (offset 28) says how long the message is, then the rest. A message may start, go on and end in
// any number of reads, and one read may hold several messages. Each complete message is handed
// out in a buffer of its own, numbered 0, 1, 2, ... in stream order.
//
// Each message's buffer is sized to the total its header announces, so a stream of small
// messages holds no more than it carries. A total size under 44, or over the message buffers'
// capacity (1 MiB), makes the stream invalid: nothing more is cut from it. Lives in the tunnel's server slot; fed only by that
// tunnel's in-order read handling, so one thread at a time.
class CMessageFramer : public PipeServer::TunnelData {
 public:
  enum class Result { kOk, kInvalidSize };
  using MessageSink = std::function<void(CIOBuffer* message)>;  // takes over the buffer's reference

  explicit CMessageFramer(CIOBuffer::Allocator& message_buffers) : allocator_(message_buffers) {}
  ~CMessageFramer() override;  // gives back the message under way

  // Feeds n bytes; every message they complete goes to `sink`, in order. Throws what the
  // allocator throws (no buffer).
  Result Feed(const uint8_t* bytes, size_t n, const MessageSink& sink);
  bool invalid() const { return invalid_; }
  // The size the header of the last refused message announced.
  uint32_t refused_size() const { return refused_size_; }

 private:
  CIOBuffer::Allocator& allocator_;
  uint8_t header_[44];            // the header under way, until it says how long the message is
  size_t header_used_ = 0;
  CIOBuffer* message_ = nullptr;  // the message under way once its header is complete
  uint32_t expected_ = 0;         // its total size
  uint32_t next_number_ = 0;
  uint32_t refused_size_ = 0;
  bool invalid_ = false;
};

}  // namespace IPC
