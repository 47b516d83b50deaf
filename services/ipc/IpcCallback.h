#pragma once

#include <cstdint>
#include <string>

namespace IPC {

// The one callback shape of the IPC link.
//   As a message handler: (context, body, body length, reply, 0); whatever it appends to *reply
//   becomes the reply body. Its result is not used.
//   As the reply callback of a posted message: (context, reply body, length, null, result), where
//   result is 0 with a reply, the code of a status reply, IPC_E_NOT_SENT when the link was lost
//   or IPC_E_TIMEOUT when no reply came in time (the last two without a body).
// A null body comes with length 0.
typedef int (*IpcMessageCallback)(void* context, const uint8_t* body, uint32_t body_length, std::string* reply,
                                  uint32_t result);

}  // namespace IPC
