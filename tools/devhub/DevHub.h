// The development hub: a stand-in for the suite's hub process, for tests and for running Lumo by
// hand. It creates the IPC pipe with the listening half of Lumo's own pipe endpoint (one spare
// instance always listening), so the project's code is on both ends of the pipe; answers connect
// announcements (10001) and service queries (10003), routes messages between its clients by
// target address, and answers requests it cannot serve with status replies. It is the same
// dispatcher Lumo uses, running as the hub "/1/0/0".
//
// One thread owns the hub (Start, Stop); the IPC machinery runs on its own threads.
#ifndef TOOLS_DEVHUB_DEVHUB_H_
#define TOOLS_DEVHUB_DEVHUB_H_

#include <cstdint>
#include <memory>
#include <string>

#include "services/ipc/IpcLink.h"
#include "services/ipc/MessageDispatcher.h"

namespace devhub {

struct DevHubOptions {
  std::wstring pipe_name;  // empty: the suite's pipe "\\.\pipe\kt_ipc_channel"
  uint32_t echo_id = 0;    // when set, requests of this id are answered with their own body
};

class DevHub {
 public:
  DevHub() = default;
  ~DevHub() { Stop(); }
  DevHub(const DevHub&) = delete;
  DevHub& operator=(const DevHub&) = delete;

  // False with *error set when the pipe cannot be created (another hub runs) or a thread cannot
  // be started.
  bool Start(const DevHubOptions& options, std::string* error);
  // Closes every connection; its clients see the hub go away. Safe to call twice.
  void Stop();

  IPC::CMessageDispatcher& dispatcher() { return dispatcher_; }

 private:
  static int OnQueryService(void* context, const uint8_t* body, uint32_t body_length, std::string* reply,
                            uint32_t result);
  static int OnEcho(void* context, const uint8_t* body, uint32_t body_length, std::string* reply, uint32_t result);

  IPC::CMessageDispatcher dispatcher_;
  std::unique_ptr<IPC::CIpcLink> link_;
};

// The body of a service query (a pattern as UTF-16 text with its terminating zero) as text;
// false for a body that is not such a text.
bool ReadQueryPattern(const uint8_t* body, uint32_t body_length, std::wstring* pattern);

}  // namespace devhub

#endif  // TOOLS_DEVHUB_DEVHUB_H_
