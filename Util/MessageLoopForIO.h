#pragma once

#include "Util/MessageLoop.h"

// A task loop that sleeps on an I/O completion port (threads 1 and 2). A wake-up is one
// completion packet whose key and overlapped pointer are the loop itself.
class CZRMessageLoopForIO : public CZRMessageLoop {
 public:
  CZRMessageLoopForIO();
  ~CZRMessageLoopForIO() override;

  bool IsReady() const override { return port_ != nullptr; }
  HANDLE completion_port() const { return port_; }

 protected:
  void WakeUp() override;
  void WaitForTasks() override;

 private:
  HANDLE port_;
};
