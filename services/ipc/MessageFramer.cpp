/*
 * Implements the framer's feed loop: bytes first fill a 44-byte header stage, then a buffer sized
 * to the announced total, and each finished buffer goes to the sink, numbered in stream order. A
 * refused size latches the framer invalid.
 */
#include "services/ipc/MessageFramer.h"

#include <algorithm>
#include <cstring>

#include "services/ipc/IpcMessage.h"

namespace IPC {

CMessageFramer::~CMessageFramer() {
  if (message_) message_->Release();
}

CMessageFramer::Result CMessageFramer::Feed(const uint8_t* bytes, size_t n, const MessageSink& sink) {
  static_assert(sizeof header_ == kIpcHeaderSize, "the header stage holds one header");
  // Invalid sticks: once a size is refused, every later feed is refused at once.
  if (invalid_) return Result::kInvalidSize;
  size_t pos = 0;
  while (pos < n) {
    if (!message_) {
      const size_t take = std::min(kIpcHeaderSize - header_used_, n - pos);
      memcpy(header_ + header_used_, bytes + pos, take);
      header_used_ += take;
      pos += take;
      if (header_used_ < kIpcHeaderSize) break;  // the header goes on in the next read
      uint32_t total_size;
      // Copied out rather than cast, since the byte array need not be aligned for a uint32_t read.
      memcpy(&total_size, header_ + offsetof(IpcHeader, total_size), sizeof total_size);
      if (total_size < kIpcHeaderSize || total_size > allocator_.buffer_capacity()) {
        refused_size_ = total_size;
        invalid_ = true;
        header_used_ = 0;
        return Result::kInvalidSize;
      }
      message_ = allocator_.AllocateSized(total_size);
      message_->set_sequence(next_number_++);
      message_->AddData(header_, kIpcHeaderSize);
      header_used_ = 0;
      expected_ = total_size;
    }
    // Falls through with the header complete: a header-only message is done right here.
    const size_t take = std::min(expected_ - message_->used(), n - pos);
    message_->AddData(bytes + pos, take);
    pos += take;
    if (message_->used() == expected_) {
      // Ownership passes to the sink, and message_ is cleared so the destructor does not release
      // it too.
      CIOBuffer* complete = message_;
      message_ = nullptr;
      expected_ = 0;
      sink(complete);
    }
  }
  return Result::kOk;
}

}  // namespace IPC
