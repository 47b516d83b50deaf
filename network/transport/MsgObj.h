#pragma once

#include <cstdint>
#include <memory>

#include "network/transport/HttpReply.h"

namespace DiskNetWork {

// One socket event of the engine, taken by its owner from the event queue.
template <class Packet>
struct MsgObjImp {
  enum Kind : uint32_t { kConnected = 1, kClosed = 2, kReply = 3 };

  uint32_t kind = 0;
  uint32_t handle = 0;
  HttpReply reply;                 // kReply from an HTTP client: the framed reply
  std::shared_ptr<Packet> packet;  // kReply: the packet, or null when the bytes are not one
};

}  // namespace DiskNetWork
