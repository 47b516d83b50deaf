/*
 * Runs the accept loop of the hub's named pipe on its own thread. Start makes sure no other
 * process answers on the name, creates the first overlapped instance and starts the thread. Run
 * waits on the listening instance until a client connects or stop_ is set. It then swaps that
 * instance for a freshly created spare and hands the connected one to the PipeServer endpoint
 * through AdoptConnectedPipe. listening_ is shared by Start, Run and Stop, and Stop closes it only
 * after the thread has ended.
 */
#include "tools/devhub/PipeListener.h"

#include "Util/CodePage.h"
#include "services/ipc/Exception.h"

namespace devhub {

namespace {

const DWORD kPipeBufferSize = 8192;
const DWORD kDefaultTimeoutMs = 5000;

}  // namespace

CPipeListener::~CPipeListener() { Stop(); }

// The overlapped flag lets Run wait for a connection and for stop_ at the same time. The
// first-instance flag makes creation fail while any instance of the name already exists.
HANDLE CPipeListener::CreateInstance(bool first) {
  return CreateNamedPipeW(endpoint_.pipe_name().c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, kDefaultTimeoutMs, nullptr);
}

bool CPipeListener::Start(std::string* error) {
  // A pipe of that name that answers (or is busy) belongs to someone else. The first-instance
  // flag below says the same on Windows; Wine does not enforce it.
  if (WaitNamedPipeW(endpoint_.pipe_name().c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    *error = "the pipe " + WideToUTF8(endpoint_.pipe_name()) + " exists already";
    return false;
  }
  listening_ = CreateInstance(true);
  if (listening_ == INVALID_HANDLE_VALUE) {
    *error = "cannot create the pipe " + WideToUTF8(endpoint_.pipe_name()) + ": " +
             WideToUTF8(utils::Win32ErrorText(GetLastError()));
    return false;
  }
  // If the thread cannot start, the first instance is closed again so a failed Start holds no
  // pipe.
  try {
    CThread::Start();
  } catch (const utils::CException& e) {
    *error = WideToUTF8(e.GetWhere() + L": " + e.GetMessage());
    CloseHandle(listening_);
    listening_ = INVALID_HANDLE_VALUE;
    return false;
  }
  return true;
}

// The destructor calls this as well. Joining before closing means Run no longer uses listening_
// when it is closed.
void CPipeListener::Stop() {
  stop_.Set();
  Wait(INFINITE);
  if (listening_ != INVALID_HANDLE_VALUE) CloseHandle(listening_);
  listening_ = INVALID_HANDLE_VALUE;
}

int CPipeListener::Run() {
  utils::CManualResetEvent connected;
  while (listening_ != INVALID_HANDLE_VALUE) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connected.handle();
    connected.Reset();
    bool client = false;
    // There are three ways to get a client: an immediate connect, a client that arrived between
    // creation and this call (ERROR_PIPE_CONNECTED), or a pending connect. Any other error leaves
    // client false.
    if (ConnectNamedPipe(listening_, &overlapped)) {
      client = true;
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
      client = true;
    } else if (GetLastError() == ERROR_IO_PENDING) {
      const HANDLE waits[] = {connected.handle(), stop_.handle()};
      // On stop, the pending connect is cancelled, and the cancellation is waited for before
      // returning because overlapped lives on this stack frame.
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIo(listening_);
        DWORD ignored = 0;
        GetOverlappedResult(listening_, &overlapped, &ignored, TRUE);
        return 0;
      }
      DWORD ignored = 0;
      client = GetOverlappedResult(listening_, &overlapped, &ignored, FALSE) != FALSE;
    }
    // The spare instance is there before the new client is served.
    HANDLE next = CreateInstance(false);
    HANDLE accepted = listening_;
    listening_ = next;
    if (client) {
      // The tunnel pointer returned here is not used and is released at once.
      if (IPC::PipeServer::Tunnel* tunnel = endpoint_.AdoptConnectedPipe(accepted)) tunnel->Release();
    } else {
      CloseHandle(accepted);  // a client that left at once, or a failed listen: listen anew
    }
    // A non-blocking check after each client, so a stop is noticed even while clients keep
    // arriving.
    if (stop_.Wait(0)) return 0;
  }
  return 1;
}

}  // namespace devhub
