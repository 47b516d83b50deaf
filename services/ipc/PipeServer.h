#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Util/ProcessIdentity.h"
#include "services/ipc/IOBuffer.h"
#include "services/ipc/IOCompletionPort.h"
#include "services/ipc/InOrderBuffers.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/KernelThread.h"

namespace IPC {

// A named-pipe endpoint on an I/O completion port. It connects to a pipe as a client (Connect),
// or, once told to accept connections, creates the pipe and takes every client that connects
// (the listening half: the development hub; Lumo never listens), and keeps one tunnel per
// connection. Reads and writes are overlapped and run
// on the endpoint's own I/O threads (2 per processor); what happens on a connection is reported
// through the virtual callbacks, which a subclass fills in (CIpcPipeServer: IPC framing).
//
// Threads: Connect, Write, Read and the shut-downs may be called from any thread; the callbacks
// run on the I/O threads, except OnConnectionEstablished (on the connecting thread), the close
// callbacks (on the thread that closes) and OnConnectionDestroyed (on the thread that lets go of
// the last reference). The owner calls Start once, and at the end ShutdownAllTunnels, WaitForIo
// and Stop, then destroys it; the endpoint must outlive its tunnels, since a tunnel's end is
// reported to it. The listening pipe is made, accepted and closed on the control thread.
class PipeServer : public utils::CThread {
 public:
  // What each I/O buffer carries (CIOBuffer::operation).
  enum Operation : uint32_t {
    kZeroByteReadRequest = 0,    // with zero-byte reads: wait for data without holding a buffer's space
    kZeroByteReadCompleted = 1,  // data is there: the read proper follows
    kReadRequest = 2,
    kReadCompleted = 3,
    kWriteRequest = 4,
    kWriteCompleted = 5,
  };
  static constexpr size_t kTunnelBufferSize = 24576;
  static constexpr size_t kMaxFreeTunnelBuffers = 10;
  static constexpr DWORD kPipeBusyWaitMs = 2000;
  // What may wait behind the write under way on one tunnel. A peer that stops reading while it
  // goes on asking would otherwise grow this process without limit; past this it is cut off.
  static constexpr size_t kMaxQueuedWriteBytes = 4 * 1024 * 1024;
  // The listening pipe's instances.
  static constexpr DWORD kListeningPipeBufferSize = 8192;
  static constexpr DWORD kListeningPipeDefaultTimeoutMs = 5000;

  // A record that lives in one of a tunnel's two slots and dies with the tunnel.
  class TunnelData {
   public:
    virtual ~TunnelData() = default;
  };

  // One connection. Reference counted (interlocked): the endpoint's list of live tunnels, every
  // I/O under way, every queued pool item and the dispatcher's routes each hold one. Its handle
  // is used and closed only under its lock.
  class Tunnel {
   public:
    void AddRef();
    void Release();

    PipeServer& server() const { return server_; }
    // No handle: the loopback pseudo-connection (AllocateTunnel).
    bool has_handle() const { return had_handle_; }
    // True once the tunnel has been shut down or the other side went away.
    bool IsClosed();

    // The pool worker's per-connection record (user) and the framing state (server). Each is
    // set once, before the first read is issued, and read only by that tunnel's in-order work.
    TunnelData* user_data() const { return user_data_.get(); }
    void set_user_data(std::unique_ptr<TunnelData> data) { user_data_ = std::move(data); }
    TunnelData* server_data() const { return server_data_.get(); }
    void set_server_data(std::unique_ptr<TunnelData> data) { server_data_ = std::move(data); }
    // Raw reads, put back in the order they were issued.
    CInOrderBuffers& read_order() { return read_order_; }

   private:
    friend class PipeServer;
    // A connection over an open pipe handle; any other handle throws utils::CException
    // "Invalid socket".
    Tunnel(PipeServer& server, HANDLE handle);
    // The loopback pseudo-connection: no handle.
    explicit Tunnel(PipeServer& server);
    ~Tunnel();  // a connection's end is reported to the endpoint (OnConnectionDestroyed)

    PipeServer& server_;
    const bool had_handle_;
    CRITICAL_SECTION lock_;
    HANDLE handle_;                  // INVALID_HANDLE_VALUE once closed
    volatile LONG refs_ = 1;
    bool closed_ = false;            // no more reads or writes
    bool close_reported_ = false;    // the close callbacks ran
    bool close_after_writes_ = false;
    bool write_in_flight_ = false;   // one write at a time: pieces never interleave
    std::deque<CIOBuffer*> write_queue_;
    size_t queued_write_bytes_ = 0;  // the bytes in write_queue_
    uint32_t next_read_sequence_ = 0;
    uint32_t next_write_sequence_ = 0;  // with sequenced writes: the number of the next piece
    CInOrderBuffers read_order_;
    std::unique_ptr<TunnelData> user_data_;
    std::unique_ptr<TunnelData> server_data_;
  };

  explicit PipeServer(std::wstring pipe_name);
  ~PipeServer() override;

  // Opens the pipe and returns a new tunnel with one reference for the caller, or null. When
  // every instance of the pipe is busy it waits for one (at most 2,000 ms, ending early when
  // `cancel` is signalled) and tries once more. The handle is opened for identification only:
  // the pipe's creator cannot act as the user. A pipe served by a process of another session, or
  // of another user than this process's or the system's, is closed again (IsTrustedPipeServer):
  // null, with a log line when the reason changed. Connect is called by one thread at a time.
  Tunnel* Connect(HANDLE cancel = nullptr);
  // The same for the server end of a pipe that a listener accepted; the endpoint owns the handle
  // from here on (closes it on failure too). A handle that is not open gives null.
  Tunnel* AdoptConnectedPipe(HANDLE pipe);

  // Options, set before Start. Zero-byte reads: each read first waits for data with a read of
  // no bytes, so an idle connection holds no buffer space under way. Sequenced writes: every
  // piece a tunnel writes carries the next number of that tunnel's write counter (from 0).
  void SetZeroByteReads(bool on) { zero_byte_reads_ = on; }
  void SetSequencedWrites(bool on) { sequenced_writes_ = on; }

  // The listening half. Accepting makes the pipe (one instance always listening while
  // accepting) and turns every client that connects into a tunnel (OnConnectionEstablished);
  // stopping closes the listening instance. Any thread; the control thread does the work.
  void StartAcceptingConnections();
  void StopAcceptingConnections();
  // Whether an instance of the pipe is listening now (control thread's view).
  bool IsListening();
  // Waits until the control thread has acted on the last change of accepting: true when an
  // instance of the pipe then listened, false when none did (the pipe could not be made, or
  // accepting was stopped) or after `ms`.
  bool WaitUntilListening(DWORD ms);
  // A tunnel without a handle, linked into the live list (one reference for the caller).
  Tunnel* AllocateTunnel();

  // Queues n bytes behind everything queued before, in pieces of at most 24,576 bytes (each
  // buffer no larger than its piece); false when the tunnel is closed (or closing) or no buffer
  // could be had. When more than kMaxQueuedWriteBytes would wait, the tunnel is closed instead.
  bool Write(Tunnel* tunnel, const void* bytes, size_t n);
  // Issues one read; false when the tunnel is closed.
  bool Read(Tunnel* tunnel);
  // Closes the tunnel now; queued writes are dropped. Runs the close callbacks once.
  void Shutdown(Tunnel* tunnel);
  // Closes the tunnel once what is queued has been written; reads stop at once.
  void ShutdownAfterWrites(Tunnel* tunnel);

  // Closes every live tunnel (Stop, step one).
  void ShutdownAllTunnels();
  // Waits until no read or write is under way any more; false after `ms`.
  bool WaitForIo(DWORD ms);
  // Ends the I/O threads and the control thread, releases the tunnels and frees spare buffers.
  void Stop();

  CIOBuffer::Allocator& buffer_allocator() { return allocator_; }
  const std::wstring& pipe_name() const { return pipe_name_; }
  size_t live_tunnel_count();

 protected:
  // Makes the next listening instance of the pipe (PIPE_UNLIMITED_INSTANCES, byte mode, 8,192-
  // byte buffers, no remote clients, the system's default security: the creating user, SYSTEM
  // and the administrators) and starts an overlapped connect on it. False when the connect
  // could not start; throws utils::CWin32Exception ("CreateNamedPipe") when the pipe cannot be
  // made. Control thread.
  virtual bool CreateListeningPipe();

  // Callbacks. The base versions do nothing.
  virtual void OnStartAcceptingConnections() {}
  virtual void OnStopAcceptingConnections() {}
  virtual void OnShutdownInitiated() {}
  virtual void OnShutdownComplete() {}
  virtual void OnConnectionEstablished(Tunnel*) {}
  // The other side closed the connection.
  virtual void OnConnectionClientClose(Tunnel*) {}
  // We (or an error) closed the connection.
  virtual void OnConnectionClosing(Tunnel*) {}
  // The connection's handle is closed, whoever closed it (after the two above). The tunnel
  // lives on while references to it are held.
  virtual void OnConnectionClosed(Tunnel*) {}
  // The last reference to a connection is gone; runs on the thread that released it, while
  // the tunnel (and its slots) still exist.
  virtual void OnConnectionDestroyed(Tunnel*) {}
  // A read or write failed with `error`; the tunnel is closed right after.
  virtual void OnConnectionError(Tunnel*, CIOBuffer*, Operation, DWORD /*error*/) {}
  virtual void OnError(const std::wstring& /*text*/) {}
  // A read brought bytes; the callee takes over the buffer's reference.
  virtual void ReadCompleted(Tunnel*, CIOBuffer* buffer) { buffer->Release(); }
  virtual void WriteCompleted(Tunnel*, CIOBuffer*) {}
  // Filters: each sees the operation go by and returns true to let it go on.
  virtual bool FilterReadRequest(Tunnel*, CIOBuffer*) { return true; }
  virtual bool FilterReadCompleted(Tunnel*, CIOBuffer*) { return true; }
  virtual bool FilterWriteRequest(Tunnel*, CIOBuffer*) { return true; }
  virtual bool FilterWriteCompleted(Tunnel*, CIOBuffer*) { return true; }
  virtual bool FilterShutdown(Tunnel*) { return true; }

 private:
  class WorkerThread;
  enum class CloseKind { kLocal, kPeer, kError };

  int Run() override;
  // Control thread: a client connected to the listening instance; accepting turned on or off.
  void AcceptClient();
  void ChangeAccepting();
  void SetAccepting(bool on);
  void CloseListeningPipe();
  Tunnel* AddConnection(HANDLE handle);
  void Enlist(Tunnel* tunnel);
  void PostRequest(Tunnel* tunnel, CIOBuffer* buffer, Operation operation);
  void HandleCompletion(Tunnel* tunnel, CIOBuffer* buffer, DWORD bytes, DWORD error);
  // Starts an overlapped read or write (by the operation its completion will carry); false when
  // the tunnel is closed or the call failed at once (the tunnel is then closed).
  bool IssueIo(Tunnel* tunnel, CIOBuffer* buffer, Operation completion, size_t offset);
  void WriteFinished(Tunnel* tunnel);
  void Close(Tunnel* tunnel, CloseKind kind);
  void FailedIo(Tunnel* tunnel, CIOBuffer* buffer, Operation operation, DWORD error);
  void IoStarted();
  void IoFinished();

  const std::wstring pipe_name_;
  ProcessIdentity server_user_;    // whose pipe servers Connect takes (besides the system's)
  std::wstring last_refusal_;      // Connect's
  CIOBuffer::Allocator allocator_;
  CIOCompletionPort port_;
  utils::CManualResetEvent shutdown_;
  const DWORD worker_count_;

  CRITICAL_SECTION tunnels_lock_;
  std::vector<Tunnel*> tunnels_;  // each holds the list's reference

  CRITICAL_SECTION io_lock_;
  uint32_t io_under_way_ = 0;
  utils::CManualResetEvent io_idle_{true};

  bool zero_byte_reads_ = false;
  bool sequenced_writes_ = false;

  // The listening half (the handle, the overlapped block and the pending flag: control thread).
  utils::CManualResetEvent client_connected_;
  utils::CManualResetEvent accept_changed_;
  // Changes of accepting, numbered, and the last the control thread acted on (under accept_lock_):
  // accept_settled_ is set once it acted on the last one.
  CRITICAL_SECTION accept_lock_;
  volatile LONG accepting_ = 0;
  uint32_t accept_changes_ = 0;
  bool settled_listening_ = false;
  utils::CManualResetEvent accept_settled_;
  HANDLE listening_ = INVALID_HANDLE_VALUE;
  OVERLAPPED listen_overlapped_ = {};
  bool connect_pending_ = false;
  bool first_instance_made_ = false;
  bool announced_ = false;  // OnStartAcceptingConnections ran, its stop not yet
  volatile LONG listening_now_ = 0;
};

}  // namespace IPC
