/*
 * Builds and reads the messages that cross the IPC pipe. An IpcMessage gathers raw bytes, possibly
 * in pieces, and caches the header's size, id and sequence once the 44-byte header is complete.
 * The builders all go through one helper that fills a header, appends the body, and so keep
 * total_size equal to 44 plus the body's length.
 */
#include "services/ipc/IpcMessage.h"

#include <cstring>

namespace IPC {

void IpcMessage::Append(const void* bytes, size_t n) {
  // Caching happens only in the append that completes the header: pieces of 30 and 14 bytes cache
  // on the second, and later appends leave the cached fields unchanged.
  const bool had_header = has_header();
  if (n) raw_.append(static_cast<const char*>(bytes), n);
  if (!had_header && has_header()) {
    const IpcHeader h = header();
    total_size_ = h.total_size;
    message_id_ = h.message_id;
    sequence_ = h.sequence;
  }
}

IpcHeader IpcMessage::header() const {
  IpcHeader h{};
  if (has_header()) memcpy(&h, raw_.data(), sizeof h);
  return h;
}

uint32_t IpcMessage::body_length() const {
  // A total size under 44 would make the announced length underflow, so it counts as no body.
  if (!has_header() || total_size_ < kIpcHeaderSize) return 0;
  const size_t held = raw_.size() - kIpcHeaderSize;
  const size_t announced = total_size_ - kIpcHeaderSize;
  // For example, total 50 with 10 body bytes held gives min(10, 6) = 6.
  return static_cast<uint32_t>(held < announced ? held : announced);
}

const uint8_t* IpcMessage::body() const {
  return body_length() ? reinterpret_cast<const uint8_t*>(raw_.data()) + kIpcHeaderSize : nullptr;
}

uint32_t MakeIpcSequence(const IpcAddress& own, uint32_t counter) {
  // Only the low 16 bits of the counter survive, so counters 1 and 0x10001 give the same sequence.
  return (((own.a << 8) | own.b) << 16) | (counter & 0xFFFFu);
}

namespace {

std::unique_ptr<IpcMessage> Build(const IpcAddress& target, const IpcAddress& source, uint32_t message_id,
                                  uint32_t sequence, bool reply, bool wants_reply, uint32_t result, const void* body,
                                  uint32_t body_length) {
  IpcHeader h{};
  h.target = target;
  h.source = source;
  h.message_id = message_id;
  h.total_size = kIpcHeaderSize + body_length;
  h.sequence = sequence;
  h.reply_flag = reply ? 1 : 0;
  h.wants_reply = wants_reply ? 1 : 0;
  h.result = result;
  std::unique_ptr<IpcMessage> message(new IpcMessage(&h, sizeof h));
  // A zero length appends nothing, so a null body is allowed there.
  if (body_length) message->Append(body, body_length);
  return message;
}

}  // namespace

std::unique_ptr<IpcMessage> BuildIpcRequest(uint32_t message_id, const void* body, uint32_t body_length,
                                            const IpcAddress& target, const IpcAddress& source, uint32_t sequence,
                                            bool wants_reply) {
  return Build(target, source, message_id, sequence, false, wants_reply, 0, body, body_length);
}

std::unique_ptr<IpcMessage> BuildIpcReply(uint32_t sequence, const IpcAddress& target, const IpcAddress& source,
                                          uint32_t message_id, const void* body, uint32_t body_length,
                                          bool wants_reply) {
  return Build(target, source, message_id, sequence, true, wants_reply, 0, body, body_length);
}

std::unique_ptr<IpcMessage> BuildStatusReply(const IpcHeader& request, uint32_t result) {
  // Source and target are swapped so the reply travels back to the requester under its sequence.
  return Build(request.source, request.target, IPC_MSG_REPLY, request.sequence, true, false, result, nullptr, 0);
}

}  // namespace IPC
