#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "Util/MessageLoop.h"

// The body a worker thread runs.
class Delegate {
 public:
  virtual ~Delegate() = default;
  virtual void ThreadBody() = 0;
};

// A named worker thread with a task loop, registered in the thread table under its id from
// construction. Posts reach it (PostTaskToThread) from the moment Start returns until its loop
// ends. Start, Stop and StopSoon are called by the thread that owns the object (for the engine:
// thread 1 for threads 2-4, the engine's login/logout for thread 1); Stop blocks until the thread
// has ended. The loop lives on the new thread and is created and deleted there.
class CZRThread : public Delegate {
 public:
  CZRThread(const char* name, int thread_id, CZRMessageLoop::Kind loop_kind);
  ~CZRThread() override;
  CZRThread(const CZRThread&) = delete;
  CZRThread& operator=(const CZRThread&) = delete;

  void ThreadBody() override;
  virtual bool StopAndReport();  // Stop, then true
  // Starts the thread and waits until its loop takes posts. False when the thread cannot be
  // made or its loop cannot (no window or completion port): the thread has ended then, and the
  // object stays registered without a loop, so posts to its id are deleted unrun.
  virtual bool Start();
  virtual void Stop();
  // Asks the loop to end once idle; everything queued before still runs. Posts one quit task
  // however often it is called.
  void StopSoon();

  // The running loop, or null before start and after the loop ended. Any thread.
  CZRMessageLoop* message_loop() const { return loop_.load(); }
  DWORD os_thread_id() const { return os_thread_id_.load(); }
  const std::string& thread_name() const { return name_; }
  int thread_id() const { return thread_id_; }
  bool started() const { return started_; }
  bool stopping() const { return stopping_; }

 protected:
  virtual void Init() {}
  virtual void Run(CZRMessageLoop* loop);
  virtual void CleanUp() {}
  virtual void OnLoopEnded() {}

 private:
  static unsigned __stdcall ThreadMain(void* param);

  bool started_ = false;
  bool stopping_ = false;
  HANDLE thread_ = nullptr;
  std::atomic<CZRMessageLoop*> loop_{nullptr};
  std::atomic<DWORD> os_thread_id_{0};
  std::string name_;
  CZRMessageLoop::Kind loop_kind_;
  HANDLE start_event_ = nullptr;
  bool loop_failed_ = false;  // written by the new thread before it signals start_event_
  int thread_id_;
};

// Names a thread for an attached debugger (the exception 0x406D1388 convention); does nothing
// when no debugger is present.
void SetThreadNameForDebugger(DWORD os_thread_id, const char* name);
