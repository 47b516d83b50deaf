/*
 * Drives named-pipe connections through one I/O completion port. A control thread (Run) starts the
 * I/O threads, then makes, accepts and closes listening instances as accepting is switched. Reads
 * and writes are first posted to the port as request records. On an I/O thread, HandleCompletion
 * turns each request into an overlapped call on the same tunnel key, then handles its completion,
 * passing on or dropping the tunnel and buffer references each step carries. Writes are cut into
 * buffer-sized pieces and queued per tunnel with one piece in flight at a time, and Close tears a
 * tunnel down once, dropping the live list's reference. A count of requests and I/O under way lets
 * the owner wait for quiet before Stop.
 */
#include "services/ipc/PipeServer.h"

#include <algorithm>

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcLog.h"
#include "services/ipc/PipeServerIdentity.h"

namespace IPC {

namespace {

// Twice the processor count, taking one processor when the count reads zero: a 4-processor machine
// gets 8 workers.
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
  // Each pass takes one completion. A port failure ends this worker with 1, and a zero key (Run
  // posts one per worker at the end) ends it with 0. The IoFinished after the handler matches the
  // IoStarted that PostRequest or IssueIo made for this completion.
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
      // A completion without an overlapped block has no buffer to dispatch, so it is logged and
      // skipped.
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
  // Null and INVALID_HANDLE_VALUE are both refused, so a tunnel built over a handle starts with an
  // open one.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    throw utils::CException(L"PipeServer::Tunnel::Tunnel()", L"Invalid socket");
  InitializeCriticalSection(&lock_);
}

PipeServer::Tunnel::Tunnel(PipeServer& server) : server_(server), had_handle_(false), handle_(INVALID_HANDLE_VALUE) {
  InitializeCriticalSection(&lock_);
}

// Only a tunnel built over a handle reports its end; the loopback one does not. Pieces still
// queued are released, and the handle is closed last unless Close already closed it.
PipeServer::Tunnel::~Tunnel() {
  if (had_handle_) server_.OnConnectionDestroyed(this);
  for (CIOBuffer* queued : write_queue_) queued->Release();
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  DeleteCriticalSection(&lock_);
}

void PipeServer::Tunnel::AddRef() { InterlockedIncrement(&refs_); }

void PipeServer::Tunnel::Release() {
  // The thread whose decrement reaches zero deletes the tunnel, so OnConnectionDestroyed runs on
  // that thread.
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

bool PipeServer::Tunnel::IsClosed() {
  CCriticalSectionLock lock(&lock_);
  // A tunnel waiting to close after its writes counts as closed here too, so Read stops issuing at
  // once.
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
  InitializeCriticalSection(&accept_lock_);
  // The identity read here is what Connect later checks each pipe server against.
  ReadOwnProcessIdentity(&server_user_);
}

PipeServer::~PipeServer() {
  // Drops the list's reference of any tunnel still listed; Stop empties the list before this in
  // the usual order.
  for (Tunnel* tunnel : tunnels_) tunnel->Release();
  DeleteCriticalSection(&accept_lock_);
  DeleteCriticalSection(&io_lock_);
  DeleteCriticalSection(&tunnels_lock_);
}

PipeServer::Tunnel* PipeServer::Connect(HANDLE cancel) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // At most two opens. A busy pipe gets one wait for a free instance and a second try; any other
  // failure, or a second busy, gives null with no log line.
  for (int attempt = 0; attempt < 2; ++attempt) {
    pipe = CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // No hub (the usual case while it is down) is not worth a log line every second.
    if (GetLastError() != ERROR_PIPE_BUSY || attempt == 1) return nullptr;
    // Every instance is taken: wait for one in short slices so a stop request is not held up.
    const ULONGLONG start = GetTickCount64();
    // Each WaitNamedPipe call lasts at most 100 ms, so `cancel` is checked about ten times a
    // second, and after 2,000 ms of busy instances the loop gives up.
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
  // A trusted server clears the remembered reason, so a later refusal is logged even when its
  // reason repeats an earlier one.
  last_refusal_.clear();
  // Puts the client end into byte read mode, matching the byte-type pipe that the listening half
  // makes.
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
  // The new tunnel starts with one reference for the caller, and Enlist adds the list's, so it
  // holds two.
  Tunnel* tunnel = new Tunnel(*this);  // the caller's reference
  Enlist(tunnel);
  return tunnel;
}

PipeServer::Tunnel* PipeServer::AddConnection(HANDLE handle) {
  Tunnel* tunnel = nullptr;
  try {
    // The handle belongs to the tunnel from here on, so releasing the tunnel after a failed
    // association closes it.
    tunnel = new Tunnel(*this, handle);  // the caller's reference
    port_.AssociateDevice(handle, reinterpret_cast<ULONG_PTR>(tunnel));
  } catch (const utils::CException& e) {
    OnError(e.GetWhere() + L": " + e.GetMessage());
    if (tunnel) tunnel->Release();  // closes the handle
    return nullptr;
  }
  // Enlisted before OnConnectionEstablished, so a close made from that callback finds the tunnel
  // in the list. If the callback throws, Shutdown drops the list's reference and the Release below
  // drops the caller's.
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
  // AddRef and push happen together under the list lock, so a concurrent Close finds the tunnel
  // either with the list's reference in place or not at all.
  CCriticalSectionLock lock(&tunnels_lock_);
  tunnel->AddRef();
  tunnels_.push_back(tunnel);
}

bool PipeServer::Write(Tunnel* tunnel, const void* bytes, size_t n) {
  std::vector<CIOBuffer*> pieces;
  // Buffers are taken and filled before the tunnel's lock is held, so allocation never runs under
  // it. A failed allocation releases the pieces already taken.
  try {
    const uint8_t* next = static_cast<const uint8_t*>(bytes);
    for (size_t left = n; left > 0;) {
      // Example: 60,000 bytes make pieces of 24,576, 24,576 and 10,848. Zero bytes make no piece,
      // queue nothing and still return true on an open tunnel.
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
    // The limit counts only what waits, not the piece in flight: with 4,194,204 bytes queued, a
    // 200-byte write gives 4,194,404 and overflows.
    overflow = tunnel->queued_write_bytes_ + n > kMaxQueuedWriteBytes;
    if (!overflow) {
      if (sequenced_writes_) {
        // Numbers are handed out under the tunnel's lock, so the pieces of concurrent writes are
        // numbered in queue order.
        for (CIOBuffer* buffer : pieces) buffer->set_sequence(tunnel->next_write_sequence_++);
      }
      tunnel->write_queue_.insert(tunnel->write_queue_.end(), pieces.begin(), pieces.end());
      tunnel->queued_write_bytes_ += n;
      // Only a writer that finds no write in flight starts one, taking the queue's head. Its bytes
      // leave the count because the limit covers only waiting pieces.
      if (!tunnel->write_in_flight_ && !tunnel->write_queue_.empty()) {
        tunnel->write_in_flight_ = true;
        first = tunnel->write_queue_.front();
        tunnel->write_queue_.pop_front();
        tunnel->queued_write_bytes_ -= first->used();
      }
    }
  }
  if (overflow) {
    // These pieces never entered the queue, so they are released here before Close.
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
    // The buffer is only posted here as a request; the ReadFile itself is issued later on an I/O
    // thread by HandleCompletion.
    buffer = allocator_.Allocate();
  } catch (const utils::CException& e) {
    OnError(L"PipeServer::Read() - " + e.GetMessage());
    return false;
  }
  PostRequest(tunnel, buffer, zero_byte_reads_ ? kZeroByteReadRequest : kReadRequest);
  return true;
}

void PipeServer::PostRequest(Tunnel* tunnel, CIOBuffer* buffer, Operation operation) {
  buffer->set_operation(operation);
  // The reference is taken and the I/O counted before the post, because another thread can handle
  // the completion before PostStatus returns.
  tunnel->AddRef();  // held by the request until its completion is handled
  IoStarted();
  try {
    port_.PostStatus(reinterpret_cast<ULONG_PTR>(tunnel), 0, buffer->overlapped());
  } catch (const utils::CException& e) {
    // When posting fails, the count and reference taken above are dropped, the tunnel is closed
    // and the buffer released, so the caller must not use the buffer afterwards.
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
  // The operation stored in the buffer picks the step: a request issues the I/O, and a completion
  // handles its result. A branch that returns has passed both references on; one that breaks falls
  // through to the two releases at the end.
  const Operation operation = static_cast<Operation>(buffer->operation());
  switch (operation) {
    case kZeroByteReadRequest:
      // A read of no bytes on the same buffer; its completion comes back as
      // kZeroByteReadCompleted.
      if (IssueIo(tunnel, buffer, kZeroByteReadCompleted, 0)) return;
      break;
    case kZeroByteReadCompleted:
      if (error) {
        FailedIo(tunnel, buffer, operation, error);
        break;
      }
      // Data is there (or the other side left, which the read proper then sees): go on as a
      // read request does.
      FilterReadRequest(tunnel, buffer);
      if (IssueIo(tunnel, buffer, kReadCompleted, 0)) return;
      break;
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
      // A read that brings zero bytes without an error means the other side closed, and the buffer
      // is then released below.
      if (bytes == 0) {
        Close(tunnel, CloseKind::kPeer);
        break;
      }
      ReadCompleted(tunnel, buffer);  // takes over the buffer's reference
      // No new read is issued here: another one starts only when something calls Read.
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
      // written_before is the offset this write was issued from (0 for the first call). Example: a
      // 24,576-byte piece whose first WriteFile moves 16,384 bytes is issued again from 16,384 for
      // the remaining 8,192.
      const size_t written_before = static_cast<size_t>(buffer->transfer_pointer() - buffer->data());
      const size_t written = written_before + bytes;
      if (written < buffer->used()) {
        // A short write: send the rest before anything else, so the stream stays whole.
        OnError(L"PipeServer::WorkerThread::WriteCompleted - Tunnel write where not all data was written");
        if (IssueIo(tunnel, buffer, kWriteCompleted, written)) return;
        break;
      }
      // Only a fully written piece reaches the subclass. WriteFinished then starts the next queued
      // piece, which takes its own tunnel reference before this completion's reference is dropped.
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
  const bool zero_byte_read = completion == kZeroByteReadCompleted;
  const bool read = completion == kReadCompleted || zero_byte_read;
  DWORD error = 0;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    // A read is refused once a close after writes is pending, but a write still goes out so the
    // queue can drain.
    if (tunnel->closed_ || (read && tunnel->close_after_writes_) || tunnel->handle_ == INVALID_HANDLE_VALUE)
      return false;
    buffer->set_operation(completion);
    if (zero_byte_read) {
      buffer->SetupRead();  // numbered when the read proper is issued
    } else if (read) {
      buffer->set_sequence(tunnel->next_read_sequence_++);
      buffer->SetupRead();
    } else {
      buffer->SetupWrite(offset);
    }
    // Counted before the call, since the completion may be taken on another thread before ReadFile
    // or WriteFile returns; an immediate failure lowers the count again below.
    IoStarted();
    const BOOL started =
        read ? ReadFile(tunnel->handle_, buffer->transfer_pointer(), zero_byte_read ? 0 : buffer->transfer_length(),
                        nullptr, buffer->overlapped())
             : WriteFile(tunnel->handle_, buffer->transfer_pointer(), buffer->transfer_length(), nullptr,
                         buffer->overlapped());
    if (!started) {
      error = GetLastError();
      // ERROR_IO_PENDING is the normal start of overlapped I/O. A synchronous success also
      // completes through the port, so both cases return true.
      if (error == ERROR_IO_PENDING) error = 0;
    }
  }
  if (!error) return true;
  IoFinished();
  // The tunnel is closed through FailedIo, but the buffer and tunnel references stay with the
  // caller, which releases them.
  FailedIo(tunnel, buffer, completion, error);
  return false;
}

// The write under way is out: the next queued piece follows, or a pending close happens.
void PipeServer::WriteFinished(Tunnel* tunnel) {
  CIOBuffer* next = nullptr;
  bool close = false;
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    // Close empties the queue of a closed tunnel, so such a tunnel takes the else branch. There
    // write_in_flight_ is cleared, and a pending close after writes runs now that nothing is left.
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
    // The next piece needs its own tunnel reference, since the completion handler drops its
    // reference after this returns.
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
  // An aborted operation (its handle closed under it) or an error on a tunnel already closing is
  // not reported to the subclass. Close itself ignores every call after the first.
  if (error != ERROR_OPERATION_ABORTED && !tunnel->IsClosed()) OnConnectionError(tunnel, buffer, operation, error);
  Close(tunnel, CloseKind::kError);
}

void PipeServer::Shutdown(Tunnel* tunnel) { Close(tunnel, CloseKind::kLocal); }

void PipeServer::ShutdownAfterWrites(Tunnel* tunnel) {
  {
    CCriticalSectionLock lock(&tunnel->lock_);
    // A queued piece implies a write in flight, so without one nothing waits and the tunnel closes
    // now; with one, WriteFinished runs the close once the queue drains.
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
    // Makes every call after the first return at once, so the close callbacks run once per tunnel,
    // whichever path closes it.
    if (tunnel->close_reported_) return;
    tunnel->close_reported_ = true;
    // FilterShutdown runs only for a local close, and under the tunnel's lock.
    if (kind == CloseKind::kLocal) FilterShutdown(tunnel);
    tunnel->closed_ = true;
    if (tunnel->handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(tunnel->handle_);  // cancels the read or write under way; its completion follows
      tunnel->handle_ = INVALID_HANDLE_VALUE;
    }
    // Queued pieces are swapped out here and released after the lock is left.
    dropped.swap(tunnel->write_queue_);
    tunnel->queued_write_bytes_ = 0;
  }
  for (CIOBuffer* buffer : dropped) buffer->Release();
  bool listed = false;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    // Stop may have swapped the list out already; then nothing is found and no reference is
    // dropped here.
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
  // The loopback tunnel gets the close callbacks above but not OnConnectionClosed.
  if (tunnel->has_handle()) OnConnectionClosed(tunnel);
  if (listed) tunnel->Release();  // the list's reference, kept alive through the callbacks
}

void PipeServer::ShutdownAllTunnels() {
  OnShutdownInitiated();
  std::vector<Tunnel*> live;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    // References are taken under the list lock and the tunnels shut down outside it, since Close
    // takes that lock itself and removes each tunnel from the list.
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
  // Accepting is cleared first, so a change arriving now makes no new pipe. Then Run is signalled
  // and awaited; it joins its I/O threads before returning.
  InterlockedExchange(&accepting_, 0);
  shutdown_.Set();
  Wait(INFINITE);
  {
    CCriticalSectionLock lock(&accept_lock_);
    settled_listening_ = false;
    // Marked settled with no listener, so a WaitUntilListening caller returns false instead of
    // waiting on.
    accept_settled_.Set();
  }
  std::vector<Tunnel*> left;
  {
    CCriticalSectionLock lock(&tunnels_lock_);
    // Swapped out under the lock and released outside it, so a Release that destroys a tunnel runs
    // OnConnectionDestroyed without the list lock held.
    left.swap(tunnels_);
  }
  for (Tunnel* tunnel : left) tunnel->Release();
  allocator_.Flush();
}

size_t PipeServer::live_tunnel_count() {
  CCriticalSectionLock lock(&tunnels_lock_);
  return tunnels_.size();
}

void PipeServer::StartAcceptingConnections() { SetAccepting(true); }

void PipeServer::StopAcceptingConnections() { SetAccepting(false); }

void PipeServer::SetAccepting(bool on) {
  {
    CCriticalSectionLock lock(&accept_lock_);
    // Each change gets the next number and clears accept_settled_, so WaitUntilListening waits for
    // the control thread to act on this very change.
    ++accept_changes_;
    InterlockedExchange(&accepting_, on ? 1 : 0);
    accept_settled_.Reset();
  }
  accept_changed_.Set();
}

bool PipeServer::IsListening() { return InterlockedCompareExchange(&listening_now_, 0, 0) != 0; }

bool PipeServer::WaitUntilListening(DWORD ms) {
  if (!accept_settled_.Wait(ms)) return false;
  CCriticalSectionLock lock(&accept_lock_);
  return settled_listening_;
}

bool PipeServer::CreateListeningPipe() {
  // The first instance must be ours: a pipe of this name that someone else made is refused.
  const DWORD first = first_instance_made_ ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE;
  listening_ = CreateNamedPipeW(pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, kListeningPipeBufferSize, kListeningPipeBufferSize,
                                kListeningPipeDefaultTimeoutMs, nullptr);
  if (listening_ == INVALID_HANDLE_VALUE) throw utils::CWin32Exception(L"CreateNamedPipe", GetLastError());
  // Later instances are made without FILE_FLAG_FIRST_PIPE_INSTANCE, since the first one is already
  // ours.
  first_instance_made_ = true;
  listen_overlapped_ = OVERLAPPED();
  listen_overlapped_.hEvent = client_connected_.handle();
  connect_pending_ = false;
  // Three outcomes: a client is already connected (ERROR_PIPE_CONNECTED sets the event by hand so
  // Run sees it), the connect is pending until one arrives, or it failed and the instance is
  // closed.
  if (!ConnectNamedPipe(listening_, &listen_overlapped_)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      client_connected_.Set();
    } else if (error == ERROR_IO_PENDING) {
      connect_pending_ = true;
    } else {
      CloseHandle(listening_);
      listening_ = INVALID_HANDLE_VALUE;
      return false;
    }
  }
  InterlockedExchange(&listening_now_, 1);
  IPC_LOG(L"PipeServer::CreateListeningPipe Start Listen");
  return true;
}

void PipeServer::CloseListeningPipe() {
  if (listening_ == INVALID_HANDLE_VALUE) return;
  if (connect_pending_) {
    // The connect under way writes into the overlapped block until it ends.
    CancelIoEx(listening_, &listen_overlapped_);
    DWORD ignored = 0;
    // Waiting with bWait TRUE holds until the cancelled connect has ended, so the overlapped block
    // is no longer written once the handle closes.
    GetOverlappedResult(listening_, &listen_overlapped_, &ignored, TRUE);
    connect_pending_ = false;
  }
  CloseHandle(listening_);
  listening_ = INVALID_HANDLE_VALUE;
  InterlockedExchange(&listening_now_, 0);
  client_connected_.Reset();
}

void PipeServer::AcceptClient() {
  // Cleared before ChangeAccepting makes the next instance, since that instance may set the event
  // at once for a client already waiting.
  client_connected_.Reset();
  if (listening_ == INVALID_HANDLE_VALUE) return;
  bool connected = true;
  if (connect_pending_) {
    DWORD ignored = 0;
    if (!GetOverlappedResult(listening_, &listen_overlapped_, &ignored, FALSE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return;  // woken early: the connect is still under way
      OnError(L"PipeServer::Run() - GetOverlappedResult:" + utils::Win32ErrorText(error));
      connected = false;
    }
    connect_pending_ = false;
  }
  // The connected instance leaves listening_ and becomes the new tunnel's handle; listening_ goes
  // invalid so ChangeAccepting makes a fresh instance.
  HANDLE accepted = listening_;
  listening_ = INVALID_HANDLE_VALUE;
  InterlockedExchange(&listening_now_, 0);
  // The next instance listens before the new client is served, so a client that comes right
  // after finds the pipe.
  ChangeAccepting();
  if (!connected) {
    CloseHandle(accepted);  // a client that left at once, or a failed connect
    return;
  }
  // AddConnection's caller reference is not needed here: the list's reference keeps the tunnel
  // alive.
  if (Tunnel* tunnel = AddConnection(accepted)) tunnel->Release();
}

void PipeServer::ChangeAccepting() {
  accept_changed_.Reset();
  // A change made after this read sets accept_changed_ again: the loop comes back for it.
  uint32_t acting_on;
  bool accepting;
  {
    CCriticalSectionLock lock(&accept_lock_);
    acting_on = accept_changes_;
    accepting = InterlockedCompareExchange(&accepting_, 0, 0) != 0;
  }
  // Accepting with no instance makes one. OnStartAcceptingConnections runs only on the first
  // success after a stop, since announced_ stays set while instances come and go with each client.
  if (accepting && listening_ == INVALID_HANDLE_VALUE) {
    try {
      if (CreateListeningPipe() && !announced_) {
        announced_ = true;
        OnStartAcceptingConnections();
      }
    } catch (const utils::CException& e) {
      OnError(L"PipeServer::Run() - " + e.GetWhere() + L": " + e.GetMessage());
    }
  } else if (!accepting && announced_) {
    CloseListeningPipe();
    announced_ = false;
    OnStopAcceptingConnections();
  }
  CCriticalSectionLock lock(&accept_lock_);
  // The result is published only when no change came meanwhile; otherwise accept_changed_ is set
  // again and a later pass publishes. Example: changes 1 and 2 arrive while a pass acts on 1, so
  // that pass publishes nothing and the pass for 2 does.
  if (acting_on == accept_changes_) {
    settled_listening_ = listening_ != INVALID_HANDLE_VALUE;
    accept_settled_.Set();
  }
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
    // A worker that failed to start is dropped; the endpoint runs with those already started.
    if (!workers.empty() && !workers.back()->started()) workers.pop_back();
  }
  // WaitForMultipleObjects reports the lowest signalled index, so shutdown wins over a pending
  // connect or change of accepting.
  const HANDLE waits[] = {shutdown_.handle(), client_connected_.handle(), accept_changed_.handle()};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      AcceptClient();
    } else if (woke == WAIT_OBJECT_0 + 2) {
      ChangeAccepting();
    } else {
      OnError(L"PipeServer::Run() - WaitForMultipleObjects: " + utils::Win32ErrorText(GetLastError()));
      Sleep(kFailedWaitPauseMs);  // a wait that keeps failing must not spin a processor
    }
  }
  // The listening instance is closed, one zero-key completion per worker ends each I/O thread, and
  // all workers are joined before OnShutdownComplete.
  CloseListeningPipe();
  for (size_t i = 0; i < workers.size(); ++i) port_.PostStatus(0);
  for (auto& worker : workers) worker->Wait();
  OnShutdownComplete();
  return 0;
}

void PipeServer::IoStarted() {
  CCriticalSectionLock lock(&io_lock_);
  // io_idle_ is set while nothing is counted, the state WaitForIo waits for; it starts set, before
  // any I/O.
  if (io_under_way_++ == 0) io_idle_.Reset();
}

void PipeServer::IoFinished() {
  CCriticalSectionLock lock(&io_lock_);
  if (--io_under_way_ == 0) io_idle_.Set();
}

}  // namespace IPC
