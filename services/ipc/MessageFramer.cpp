#include "services/ipc/MessageFramer.h"

#include <algorithm>
#include <cstring>

#include "services/ipc/IpcMessage.h"

namespace IPC {

CMessageFramer::~CMessageFramer() {
  if (message_) message_->Release();
}

CMessageFramer::Result CMessageFramer::Feed(const uint8_t* bytes, size_t n, const MessageSink& sink) {
  if (invalid_) return Result::kInvalidSize;
  size_t pos = 0;
  while (pos < n) {
    if (!message_) {
      message_ = allocator_.Allocate();
      message_->set_sequence(next_number_++);
      expected_ = 0;
    }
    if (expected_ == 0) {
      const size_t take = std::min(kIpcHeaderSize - message_->used(), n - pos);
      message_->AddData(bytes + pos, take);
      pos += take;
      if (message_->used() < kIpcHeaderSize) break;  // the header goes on in the next read
      uint32_t total_size;
      memcpy(&total_size, message_->data() + offsetof(IpcHeader, total_size), sizeof total_size);
      if (total_size < kIpcHeaderSize || total_size > message_->capacity()) {
        refused_size_ = total_size;
        invalid_ = true;
        message_->Release();
        message_ = nullptr;
        return Result::kInvalidSize;
      }
      expected_ = total_size;
    }
    // Falls through with the header complete: a header-only message is done right here.
    const size_t take = std::min(expected_ - message_->used(), n - pos);
    message_->AddData(bytes + pos, take);
    pos += take;
    if (message_->used() == expected_) {
      CIOBuffer* complete = message_;
      message_ = nullptr;
      expected_ = 0;
      sink(complete);
    }
  }
  return Result::kOk;
}

}  // namespace IPC
