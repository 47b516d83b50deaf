// The listening half of the development hub: keeps one spare instance of the pipe listening at
// all times and hands every connected instance to the IPC endpoint. The pipe has the system's
// default security (the creating user, SYSTEM and the administrators) and takes no remote
// clients. Start and Stop are called by the hub's owner; the listener runs on its own thread.
#ifndef TOOLS_DEVHUB_PIPELISTENER_H_
#define TOOLS_DEVHUB_PIPELISTENER_H_

#include <windows.h>

#include <string>

#include "services/ipc/KernelEvent.h"
#include "services/ipc/KernelThread.h"
#include "services/ipc/PipeServer.h"

namespace devhub {

class CPipeListener : public utils::CThread {
 public:
  explicit CPipeListener(IPC::PipeServer& endpoint) : endpoint_(endpoint) {}
  ~CPipeListener() override;

  // Creates the first instance (refused when another process owns a pipe of that name) and
  // starts listening. False with *error set when the pipe cannot be made.
  bool Start(std::string* error);
  void Stop();

 private:
  int Run() override;
  HANDLE CreateInstance(bool first);

  IPC::PipeServer& endpoint_;
  utils::CManualResetEvent stop_;
  HANDLE listening_ = INVALID_HANDLE_VALUE;
};

}  // namespace devhub

#endif  // TOOLS_DEVHUB_PIPELISTENER_H_
