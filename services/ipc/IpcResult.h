#pragma once

#include <cstdint>

// Results of every IPC operation above the kernel (and of status replies on the wire).
namespace IPC {

constexpr uint32_t IPC_OK = 0;
constexpr uint32_t IPC_E_NO_SERVICE = 0x80000000;   // no service registered under that path
constexpr uint32_t IPC_E_NOT_SENT = 0x80000001;     // no route, no connection, the write failed, or the link was lost
constexpr uint32_t IPC_E_NO_HANDLER = 0x80000003;   // nobody handles that message id
constexpr uint32_t IPC_E_TIMEOUT = 0x80000004;      // no reply within the time-out
constexpr uint32_t IPC_E_BAD_ADDRESS = 0x80000006;  // an address or pattern without three slash-led parts
constexpr uint32_t IPC_E_DISABLED = 0x80000009;     // the dispatcher is not started, or stopped

}  // namespace IPC
