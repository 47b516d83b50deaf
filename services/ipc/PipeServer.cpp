#include "services/ipc/PipeServer.h"

#include <algorithm>

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"
#include "services/ipc/PipeServerIdentity.h"

namespace IPC {

namespace {

DWORD IoWorkerCount() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return 2 * (info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1);
}

// Before the control thread waits again after its wait failed.
const DWORD kFailedWaitPauseMs = 100;

// The other end went away: a close, not an error worth a report.
bool IsPeerGone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

}  // namespace

// An I/O thread: takes completions off the endpoint's port until it takes a zero key.
class PipeServer::WorkerThread : public utils::CThread {
 public:
  explicit WorkerThread(PipeServer& server) : server_(server) {}

 private:
  int Run() override {
    for (;;) {
      CIOCompletionPort::Completion completion;
      try {
        completion = server_.port_.GetStatus();
      } catch (const utils::CException& e) {
        server_.OnError(L"PipeServer::WorkerThread::Run() - " + e.GetMessage());
        return 1;
      }
      if (completion.key == 0) return 0;
      if (!completion.overlapped) {
        server_.OnError(L"PipeServer::WorkerThread::Run() - Unexpected - pBuffer is 0");
        continue;
      }
      server_.HandleCompletion(reinterpret_cast<Tunnel*>(completion.key),
                               CIOBuffer::FromOverlapped(completion.overlapped), completion.bytes, completion.error);
      server_.IoFinished();
    }
  }

  PipeServer& server_;
};

// ---- Tunnel ----

PipeServer::Tunnel::Tunnel(PipeServer& server, HANDLE handle) : server_(server), had_handle_(true), handle_(handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    throw utils::CException(L"PipeServer::Tunnel::Tunnel()", L"Invalid socket");
  InitializeCriticalSection(&lock_);
}

PipeServer::Tunnel::Tunnel(PipeServer& server) : server_(server), had_handle_(false), handle_(INVALID_HANDLE_VALUE) {
  InitializeCriticalSection(&lock_);
}

PipeServer::Tunnel::~Tunnel() {
  if (had_handle_) server_.OnConnectionDestroyed(this);
  for (CIOBuffer* queued : write_queue_) queued->Release();
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  DeleteCriticalSection(&lock_);
}

void PipeServer::Tunnel::AddRef() { InterlockedIncrement(&refs_); }

void PipeServer::Tunnel::Release() {
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

bool PipeServer::Tunnel::IsClosed() {
  CCriticalSectionLock lock(&lock_);
  return closed_ || close_after_writes_;
}

// ---- PipeServer ----

PipeServer::PipeServer(std::wstring pipe_name)
    : pipe_name_(std::move(pipe_name)),
      allocator_(kTunnelBufferSize, kMaxFreeTunnelBuffers),
      port_(0),
      worker_count_(IoWorkerCount()) {
  InitializeCriticalSection(&tunnels_lock_);
  InitializeCriticalSection(&io_lock_);
  ReadOwnProcessIdentity(&server_user_);
}

PipeServer::~PipeServer() {
  for (Tunnel* tunnel : tunnels_) tunnel->Release();
  DeleteCriticalSection(&io_lock_);
  DeleteCriticalSection(&tunnels_lock_);
}

PipeServer::Tunnel* PipeServer::Connect(HANDLE cancel) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    pipe = CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // No hub (the usual case while it is down) is not worth a log line every second.
    if (GetLastError() != ERROR_PIPE_BUSY || attempt == 1) return nullptr;
    // Every instance is taken: wait for one in short slices so a stop request is not held up.
    const ULONGLONG start = GetTickCount64();
    while (!WaitNamedPipeW(pipe_name_.c_str(), 100)) {
      if (cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return nullptr;
      if (GetTickCount64() - start >= kPipeBusyWaitMs) return nullptr;
    }
  }
  std::wstring why;
  if (!IsTrustedPipeServer(pipe, server_user_, &why)) {
    CloseHandle(pipe);
    // The monitor dials every second: one line per change of what is wrong.
    if (why != last_refusal_) OnError(L"PipeServer::Connect() - the pipe's server is refused: " + why);
    last_refusal_ = why;
    return nullptr;
  }
  last_refusal_.clear();
  DWORD mode = PIPE_READMODE_BYTE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    OnError(L"PipeServer::Connect() - SetNamedPipeHandleState: " + utils::Win32ErrorText(GetLastError()));
    CloseHandle(pipe);
    return nullptr;
  }
  return AddConnection(pipe);
}

PipeServer::Tunnel* PipeServer::AdoptConnectedPipe(HANDLE pipe) { return AddConnection(pipe); }

PipeServer::Tunnel* PipeServer::AllocateTunnel() {
  Tunnel* tunnel = new Tunnel(*this);  // the caller's reference
  Enlist(tunnel);
  return tunnel;
}

PipeServer::Tunnel* PipeServer::AddConnection(HANDLE handle) {
  Tunnel* tunnel = nullptr;
  try {
    tunnel = new Tunnel(*this, handle);  // the caller's reference
    port_.AssociateDevice(handle, reinterpret_cast<ULONG_PTR>(tunnel));
  } catch (const utils::CException& e) {
    OnError(e.GetWhere() + L": " + e.GetMessage());
    if (tunnel) tunnel->Release();  // closes the handle
    return nullptr;
  }
  Enlist(tunnel);
  try {
    OnConnectionEstablished(tunnel);
  } catch (const utils::CException& e) {
    OnError(e.GetWhere() + L": " + e.GetMessage());
    Shutdown(tunnel);
    tunnel->Release();
    return nullptr;
  }
  return tunnel;
}

void PipeServer::Enlist(Tunnel* tunnel) {
  CCriticalSectionLock lock(&tunnels_lock_);
  tunnel->AddRef();
  tunnels_.push_back(tunnel);
}

bool PipeServer::Write(Tunnel* tunnel, const void* bytes, size_t n) {
  std::vector<CIOBuffer*> pieces;
  try {
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    for (size_t left = n; left > 0;) {
      const size_t piece = std::min(left, kTunnelBufferSize);
      CIOBuffer* buffer = allocator_.AllocateSized(piece);
      pieces.push_back(buffer);
      buffer->AddData(next, piece);
      next += piece;
      left -= piece;
    }
  } catch (const utils::CException& e) {
    OnError(L"PipeServer::Write() - " + e.GetMessage());
    for (CIOBuffer* buffer : pieces) buffer->Release();
    return false;
  }
  CIOBuffer* first = nullptr;
  bool overflow = false;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    if (tunnel->closed_ || tunnel->close_after_writes_ || tunnel->handle_ == INVALID_HANDLE_VALUE) {
      for (CIOBuffer* buffer : pieces) buffer->Release();
      return false;
    }
    overflow = tunnel->queued_write_bytes_ + n > kMaxQueuedWriteBytes;
    if (!overflow) {
      tunnel->write_queue_.insert(tunnel->write_queue_.end(), pieces.begin(), pieces.end());
      tunnel->queued_write_bytes_ += n;
      if (!tunnel->write_in_flight_ && !tunnel->write_queue_.empty()) {
        tunnel->write_in_flight_ = true;
        first = tunnel->write_queue_.front();
        tunnel->write_queue_.pop_front();
        tunnel->queued_write_bytes_ -= first->used();
      }
    }
  }
  if (overflow) {
    for (CIOBuffer* buffer : pieces) buffer->Release();
    OnError(L"PipeServer::Write() - the other side reads nothing: too much waits to be written, closing");
    Close(tunnel, CloseKind::kError);
    return false;
  }
  if (first) PostRequest(tunnel, first, kWriteRequest);
  return true;
}

bool PipeServer::Read(Tunnel* tunnel) {
  if (tunnel->IsClosed() || !tunnel->has_handle()) return false;
  CIOBuffer* buffer;
  try {
    buffer = allocator_.Allocate();
  } catch (const utils::CException& e) {
    OnError(L"PipeServer::Read() - " + e.GetMessage());
    return false;
  }
  PostRequest(tunnel, buffer, kReadRequest);
  return true;
}

void PipeServer::PostRequest(Tunnel* tunnel, CIOBuffer* buffer, Operation operation) {
  buffer->set_operation(operation);
  tunnel->AddRef();  // held by the request until its completion is handled
  IoStarted();
  try {
    port_.PostStatus(reinterpret_cast<ULONG_PTR>(tunnel), 0, buffer->overlapped());
  } catch (const utils::CException& e) {
    OnError(e.GetWhere() + L": " + e.GetMessage());
    IoFinished();
    Close(tunnel, CloseKind::kError);
    buffer->Release();
    tunnel->Release();
  }
}

// Runs on an I/O thread for every completion. The completion holds one reference to the tunnel
// and one to the buffer; each is passed on to the next operation or released here.
void PipeServer::HandleCompletion(Tunnel* tunnel, CIOBuffer* buffer, DWORD bytes, DWORD error) {
  const Operation operation = static_cast<Operation>(buffer->operation());
  switch (operation) {
    case kReadRequest:
      FilterReadRequest(tunnel, buffer);
      if (IssueIo(tunnel, buffer, kReadCompleted, 0)) return;  // the read under way holds both references
      break;
    case kReadCompleted:
      if (error) {
        FailedIo(tunnel, buffer, operation, error);
        break;
      }
      buffer->Use(bytes);
      FilterReadCompleted(tunnel, buffer);
      if (bytes == 0) {
        Close(tunnel, CloseKind::kPeer);
        break;
      }
      ReadCompleted(tunnel, buffer);  // takes over the buffer's reference
      tunnel->Release();
      return;
    case kWriteRequest:
      FilterWriteRequest(tunnel, buffer);
      if (IssueIo(tunnel, buffer, kWriteCompleted, 0)) return;
      break;
    case kWriteCompleted: {
      if (error) {
        FailedIo(tunnel, buffer, operation, error);
        break;
      }
      FilterWriteCompleted(tunnel, buffer);
      const size_t written_before = static_cast<size_t>(buffer->transfer_pointer() - buffer->data());
      const size_t written = written_before + bytes;
      if (written < buffer->used()) {
        // A short write: send the rest before anything else, so the stream stays whole.
        OnError(L"PipeServer::WorkerThread::WriteCompleted - Tunnel write where not all data was written");
        if (IssueIo(tunnel, buffer, kWriteCompleted, written)) return;
        break;
      }
      WriteCompleted(tunnel, buffer);
      buffer->Release();
      WriteFinished(tunnel);
      tunnel->Release();
      return;
    }
    default:
      OnError(L"PipeServer::WorkerThread::Run() - Unexpected operation");
      break;
  }
  buffer->Release();
  tunnel->Release();
}

// Starts the overlapped read (the whole free space, numbered for in-order delivery) or write
// (the used bytes from `offset` on) under the tunnel's lock, so the handle cannot close meanwhile.
bool PipeServer::IssueIo(Tunnel* tunnel, CIOBuffer* buffer, Operation completion, size_t offset) {
  const bool read = completion == kReadCompleted;
  DWORD error = 0;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    if (tunnel->closed_ || (read && tunnel->close_after_writes_) || tunnel->handle_ == INVALID_HANDLE_VALUE)
      return false;
    buffer->set_operation(completion);
    if (read) {
      buffer->set_sequence(tunnel->next_read_sequence_++);
      buffer->SetupRead();
    } else {
      buffer->SetupWrite(offset);
    }
    IoStarted();
    const BOOL started =
        read ? ReadFile(tunnel->handle_, buffer->transfer_pointer(), buffer->transfer_length(), nullptr,
                        buffer->overlapped())
             : WriteFile(tunnel->handle_, buffer->transfer_pointer(), buffer->transfer_length(), nullptr,
                         buffer->overlapped());
    if (!started) {
      error = GetLastError();
      if (error == ERROR_IO_PENDING) error = 0;
    }
  }
  if (!error) return true;
  IoFinished();
  FailedIo(tunnel, buffer, completion, error);
  return false;
}

// The write under way is out: the next queued piece follows, or a pending close happens.
void PipeServer::WriteFinished(Tunnel* tunnel) {
  CIOBuffer* next = nullptr;
  bool close = false;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    if (!tunnel->write_queue_.empty() && !tunnel->closed_) {
      next = tunnel->write_queue_.front();
      tunnel->write_queue_.pop_front();
      tunnel->queued_write_bytes_ -= next->used();
    } else {
      tunnel->write_in_flight_ = false;
      close = tunnel->close_after_writes_;
    }
  }
  if (next) {
    tunnel->AddRef();
    FilterWriteRequest(tunnel, next);
    if (!IssueIo(tunnel, next, kWriteCompleted, 0)) {
      next->Release();
      tunnel->Release();
    }
  } else if (close) {
    Close(tunnel, CloseKind::kLocal);
  }
}

// A failed read or write closes the tunnel; a broken pipe is the other side leaving.
void PipeServer::FailedIo(Tunnel* tunnel, CIOBuffer* buffer, Operation operation, DWORD error) {
  if (IsPeerGone(error)) {
    Close(tunnel, CloseKind::kPeer);
    return;
  }
  if (error != ERROR_OPERATION_ABORTED && !tunnel->IsClosed()) OnConnectionError(tunnel, buffer, operation, error);
  Close(tunnel, CloseKind::kError);
}

void PipeServer::Shutdown(Tunnel* tunnel) { Close(tunnel, CloseKind::kLocal); }

void PipeServer::ShutdownAfterWrites(Tunnel* tunnel) {
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    if (tunnel->write_in_flight_ && !tunnel->closed_) {
      tunnel->close_after_writes_ = true;
      return;
    }
  }
  Close(tunnel, CloseKind::kLocal);
}

void PipeServer::Close(Tunnel* tunnel, CloseKind kind) {
  std::deque<CIOBuffer*> dropped;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    if (tunnel->close_reported_) return;
    tunnel->close_reported_ = true;
    if (kind == CloseKind::kLocal) FilterShutdown(tunnel);
    tunnel->closed_ = true;
    if (tunnel->handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(tunnel->handle_);  // cancels the read or write under way; its completion follows
      tunnel->handle_ = INVALID_HANDLE_VALUE;
    }
    dropped.swap(tunnel->write_queue_);
    tunnel->queued_write_bytes_ = 0;
  }
  for (CIOBuffer* buffer : dropped) buffer->Release();
  bool listed = false;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    auto found = std::find(tunnels_.begin(), tunnels_.end(), tunnel);
    if (found != tunnels_.end()) {
      tunnels_.erase(found);
      listed = true;
    }
  }
  if (kind == CloseKind::kPeer) {
    OnConnectionClientClose(tunnel);
  } else {
    OnConnectionClosing(tunnel);
  }
  if (tunnel->has_handle()) OnConnectionClosed(tunnel);
  if (listed) tunnel->Release();  // the list's reference, kept alive through the callbacks
}

void PipeServer::ShutdownAllTunnels() {
  OnShutdownInitiated();
  std::vector<Tunnel*> live;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    live = tunnels_;
    for (Tunnel* tunnel : live) tunnel->AddRef();
  }
  for (Tunnel* tunnel : live) {
    Shutdown(tunnel);
    tunnel->Release();
  }
}

bool PipeServer::WaitForIo(DWORD ms) { return io_idle_.Wait(ms); }

void PipeServer::Stop() {
  shutdown_.Set();
  Wait(INFINITE);
  std::vector<Tunnel*> left;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    left.swap(tunnels_);
  }
  for (Tunnel* tunnel : left) tunnel->Release();
  allocator_.Flush();
}

size_t PipeServer::live_tunnel_count() {
  CCriticalSectionLock lock(&tunnels_lock_);
  return tunnels_.size();
}

int PipeServer::Run() {
  std::vector<std::unique_ptr<WorkerThread>> workers;
  try {
    for (DWORD i = 0; i < worker_count_; ++i) {
      workers.emplace_back(new WorkerThread(*this));
      workers.back()->Start();
    }
  } catch (const utils::CException& e) {
    OnError(L"PipeServer::Run() - " + e.GetWhere() + L": " + e.GetMessage());
    if (!workers.empty() && !workers.back()->started()) workers.pop_back();
  }
  // Nothing but the end to wait for: the endpoint never listens, so no connection arrives here.
  const HANDLE waits[] = {shutdown_.handle()};
  while (WaitForMultipleObjects(1, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    OnError(L"PipeServer::Run() - WaitForMultipleObjects: " + utils::Win32ErrorText(GetLastError()));
    Sleep(kFailedWaitPauseMs);  // a wait that keeps failing must not spin a processor
  }
  for (size_t i = 0; i < workers.size(); ++i) port_.PostStatus(0);
  for (auto& worker : workers) worker->Wait();
  OnShutdownComplete();
  return 0;
}

void PipeServer::IoStarted() {
  CCriticalSectionLock lock(&io_lock_);
  if (io_under_way_++ == 0) io_idle_.Reset();
}

void PipeServer::IoFinished() {
  CCriticalSectionLock lock(&io_lock_);
  if (--io_under_way_ == 0) io_idle_.Set();
}

}  // namespace IPC
