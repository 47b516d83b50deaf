/*
 * Tests PipeServer through RecordingEndpoint, a subclass that logs filtered writes and reads,
 * accept and end callbacks and errors under one critical section while the test thread reads
 * copies of those logs. Most tests connect it as a client to a RawPipePeer through
 * ConnectedPipeTest; the listening tests pair two endpoints on one name. Events set in callbacks
 * let the test wait on I/O threads, and each test gives back the tunnel references it holds.
 */
#include "services/ipc/PipeServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/ipc/testing/RawPipePeer.h"

namespace IPC {
namespace {

// An endpoint that records what passes its filters and callbacks.
class RecordingEndpoint : public PipeServer {
 public:
  // Start runs only after the critical section exists, since callbacks may arrive as soon as the
  // endpoint runs.
  explicit RecordingEndpoint(const std::wstring& pipe) : PipeServer(pipe) {
    InitializeCriticalSection(&lock_);
    Start();
  }
  ~RecordingEndpoint() override {
    // Tunnels are closed, pending I/O is given up to 10 s, then the endpoint stops; the lock is
    // deleted last because closing still fires callbacks that take it.
    ShutdownAllTunnels();
    WaitForIo(10000);
    Stop();
    DeleteCriticalSection(&lock_);
  }

  // Each accessor returns a copy made under the lock, so the test can inspect a log while I/O
  // threads append to it.
  std::vector<size_t> write_pieces() { return Locked([&] { return write_pieces_; }); }
  std::vector<uint32_t> write_sequences() { return Locked([&] { return write_sequences_; }); }
  // Each operation code a read went through, in order (0 to 3).
  std::vector<uint32_t> read_steps() { return Locked([&] { return read_steps_; }); }
  // The connections the listening half made, each with a reference for the test.
  std::vector<Tunnel*> accepted() { return Locked([&] { return accepted_; }); }
  std::vector<std::string> accepting() { return Locked([&] { return accepting_; }); }
  utils::CEvent connection;
  utils::CManualResetEvent started_accepting;
  utils::CManualResetEvent stopped_accepting;
  std::string received() { return Locked([&] { return received_; }); }
  // The end callbacks in the order they came: "client-close", "closing", "closed", "destroyed".
  std::vector<std::string> ends() { return Locked([&] { return ends_; }); }
  std::vector<std::wstring> errors() { return Locked([&] { return errors_; }); }
  utils::CEvent got_data;
  utils::CManualResetEvent closed;
  utils::CManualResetEvent destroyed;

 protected:
  bool FilterWriteRequest(Tunnel*, CIOBuffer* buffer) override {
    Locked([&] {
      write_pieces_.push_back(buffer->used());
      write_sequences_.push_back(buffer->sequence());
      return 0;
    });
    return true;
  }
  bool FilterReadRequest(Tunnel*, CIOBuffer* buffer) override {
    Locked([&] {
      read_steps_.push_back(buffer->operation());
      return 0;
    });
    return true;
  }
  void OnConnectionEstablished(Tunnel* tunnel) override {
    // Connect's own connections are the test's already; the listening half's are kept here.
    if (accepting().empty()) return;
    // The extra reference keeps the tunnel alive for the test after this callback returns; the
    // listening test releases one per entry of accepted().
    tunnel->AddRef();
    Locked([&] {
      accepted_.push_back(tunnel);
      return 0;
    });
    connection.Set();
  }
  void OnStartAcceptingConnections() override {
    NoteAccepting("start");
    started_accepting.Set();
  }
  void OnStopAcceptingConnections() override {
    NoteAccepting("stop");
    stopped_accepting.Set();
  }
  void ReadCompleted(Tunnel* tunnel, CIOBuffer* buffer) override {
    // A new read is posted before the finished buffers are drained, so a read stays pending while
    // earlier bytes are appended.
    Read(tunnel);
    // Bytes are appended only as read_order hands buffers out, starting from the completed one;
    // each buffer taken is released after its bytes are copied.
    for (CIOBuffer* b = tunnel->read_order().GetNext(buffer); b; b = tunnel->read_order().ProcessAndGetNext()) {
      Locked([&] {
        received_.append(reinterpret_cast<const char*>(b->data()), b->used());
        return 0;
      });
      b->Release();
    }
    got_data.Set();
  }
  void OnConnectionClientClose(Tunnel*) override { NoteEnd("client-close"); }
  void OnConnectionClosing(Tunnel*) override { NoteEnd("closing"); }
  void OnConnectionClosed(Tunnel*) override {
    NoteEnd("closed");
    closed.Set();
  }
  void OnConnectionDestroyed(Tunnel*) override {
    NoteEnd("destroyed");
    destroyed.Set();
  }
  void OnError(const std::wstring& text) override {
    Locked([&] {
      errors_.push_back(text);
      return 0;
    });
  }

 private:
  template <class F>
  auto Locked(F f) -> decltype(f()) {
    EnterCriticalSection(&lock_);
    auto result = f();
    LeaveCriticalSection(&lock_);
    return result;
  }

  void NoteAccepting(const char* what) {
    Locked([&] {
      accepting_.push_back(what);
      return 0;
    });
  }

  void NoteEnd(const char* what) {
    Locked([&] {
      ends_.push_back(what);
      return 0;
    });
  }

  CRITICAL_SECTION lock_;
  std::vector<size_t> write_pieces_;
  std::vector<uint32_t> write_sequences_;
  std::vector<uint32_t> read_steps_;
  std::vector<Tunnel*> accepted_;
  std::vector<std::string> accepting_;
  std::string received_;
  std::vector<std::string> ends_;
  std::vector<std::wstring> errors_;
};

using Ends = std::vector<std::string>;

// Byte i is (i * 7 + seed) & 0xFF, so a lost, doubled or moved piece shows in a comparison; seed 1
// gives 1, 8, 15, and byte 37 is (259 + 1) & 0xFF = 4.
std::string Pattern(size_t n, int seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// An endpoint connected to a raw peer.
class ConnectedPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The endpoint connects as a client to the peer's pipe, and the peer then takes that
    // connection on its side.
    endpoint.reset(new RecordingEndpoint(peer.name()));
    tunnel = endpoint->Connect();
    ASSERT_NE(nullptr, tunnel);
    ASSERT_TRUE(peer.Accept());
  }
  void TearDown() override {
    // The test's reference is dropped before the endpoint's destructor shuts the tunnels down and
    // stops it.
    if (tunnel) tunnel->Release();
    endpoint.reset();
  }

  RawPipePeer peer;
  std::unique_ptr<RecordingEndpoint> endpoint;
  PipeServer::Tunnel* tunnel = nullptr;
};

TEST(PipeServerTest, ConnectWithoutAPipeGivesNoTunnel) {
  // A fresh unique name has no server, so Connect fails and leaves no live tunnel.
  RecordingEndpoint endpoint(devhub::DevHubProcess::UniquePipeName());
  EXPECT_EQ(nullptr, endpoint.Connect());
  EXPECT_EQ(0u, endpoint.live_tunnel_count());
}

TEST(PipeServerTest, AHandleThatIsNotOpenMakesNoConnection) {
  // Both values that can stand for an unopened handle are tried; each must log the tunnel
  // constructor's error and report no end, since no connection was made.
  for (HANDLE handle : {INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(handle));
    RecordingEndpoint endpoint(devhub::DevHubProcess::UniquePipeName());
    EXPECT_EQ(nullptr, endpoint.AdoptConnectedPipe(handle));
    EXPECT_EQ(0u, endpoint.live_tunnel_count());
    EXPECT_EQ(std::vector<std::wstring>{L"PipeServer::Tunnel::Tunnel(): Invalid socket"}, endpoint.errors());
    EXPECT_TRUE(endpoint.ends().empty());
  }
}

TEST_F(ConnectedPipeTest, A60000ByteWriteLeavesInThreePiecesInOrder) {
  const std::string data = Pattern(60000, 1);
  ASSERT_TRUE(endpoint->Write(tunnel, data.data(), data.size()));
  std::string got;
  ASSERT_TRUE(peer.Read(60000, &got));
  EXPECT_EQ(data, got);
  // The 60000 bytes leave as two pieces of 24576 and the remainder 60000 - 2 * 24576 = 10848.
  EXPECT_EQ((std::vector<size_t>{24576, 24576, 10848}), endpoint->write_pieces());
}

TEST_F(ConnectedPipeTest, WritesFromTwoThreadsNeverInterleave) {
  // Each write is a 60,000-byte block of one byte value; the reader must see whole blocks.
  const int kWrites = 20;
  auto writer = [&](char value) {
    const std::string block(60000, value);
    for (int i = 0; i < kWrites; ++i) EXPECT_TRUE(endpoint->Write(tunnel, block.data(), block.size()));
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  std::string got;
  // The peer reads all 2 * 20 * 60000 = 2,400,000 bytes, within 30 s, before the writer threads
  // are joined, so nothing depends on the writes finishing before reading starts.
  const bool read = peer.Read(2 * kWrites * 60000, &got, 30000);
  a.join();
  b.join();
  ASSERT_TRUE(read);
  int blocks[2] = {0, 0};
  // Every 60000-byte step must begin a block of one value throughout; blocks[value - 'A'] counts A
  // blocks at 0 and B blocks at 1.
  for (size_t at = 0; at < got.size(); at += 60000) {
    const char value = got[at];
    ASSERT_TRUE(value == 'A' || value == 'B');
    ASSERT_EQ(std::string(60000, value), got.substr(at, 60000)) << "block at " << at;
    ++blocks[value - 'A'];
  }
  EXPECT_EQ(kWrites, blocks[0]);
  EXPECT_EQ(kWrites, blocks[1]);
}

TEST_F(ConnectedPipeTest, ReadsArriveInOrderAndTheOtherSideClosingIsReportedOnce) {
  ASSERT_TRUE(endpoint->Read(tunnel));
  const std::string data = Pattern(100000, 3);
  ASSERT_TRUE(peer.Write(data.data(), data.size()));
  // Up to 100 waits of 1 s each, stopping once ReadCompleted has appended all 100000 bytes.
  for (int i = 0; i < 100 && endpoint->received().size() < data.size(); ++i) endpoint->got_data.Wait(1000);
  EXPECT_EQ(data, endpoint->received());
  peer.Close();
  ASSERT_TRUE(endpoint->closed.Wait(10000));
  EXPECT_TRUE(tunnel->IsClosed());
  // Once closed, the tunnel refuses writes, and a later Shutdown adds no end callback.
  EXPECT_FALSE(endpoint->Write(tunnel, "x", 1));
  endpoint->Shutdown(tunnel);  // already closed: no second report
  EXPECT_EQ((Ends{"client-close", "closed"}), endpoint->ends());
  EXPECT_EQ(0u, endpoint->live_tunnel_count());
}

// However a connection ends, its end is reported once, and its destruction only when the last
// reference (here the test's) is gone.
TEST(PipeServerTest, EachEndOfAConnectionIsReportedOnceAndInOrder) {
  struct Case {
    bool peer_closes;
    Ends ends;
  };
  // The peer closing gives client-close before closed; this side's Shutdown gives closing instead.
  for (const Case& c : {Case{true, {"client-close", "closed"}}, Case{false, {"closing", "closed"}}}) {
    SCOPED_TRACE(c.peer_closes ? "the peer closes" : "we shut down");
    RawPipePeer peer;
    RecordingEndpoint endpoint(peer.name());
    PipeServer::Tunnel* tunnel = endpoint.Connect();
    ASSERT_NE(nullptr, tunnel);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(endpoint.Read(tunnel));  // a read under way holds a reference too
    if (c.peer_closes) {
      peer.Close();
    } else {
      endpoint.Shutdown(tunnel);
    }
    ASSERT_TRUE(endpoint.closed.Wait(10000));
    // Waiting for I/O lets the pending read finish and drop its reference, so the test's Release
    // below is the last and only then is destroyed reported.
    ASSERT_TRUE(endpoint.WaitForIo(10000));
    EXPECT_EQ(c.ends, endpoint.ends());
    tunnel->Release();
    ASSERT_TRUE(endpoint.destroyed.Wait(10000));
    Ends all = c.ends;
    all.push_back("destroyed");
    EXPECT_EQ(all, endpoint.ends());
  }
}

TEST_F(ConnectedPipeTest, ShuttingDownAfterWritesSendsWhatWasQueuedFirst) {
  const std::string data = Pattern(70000, 5);
  ASSERT_TRUE(endpoint->Write(tunnel, data.data(), data.size()));
  // The 70000 bytes already queued still go out; only writes after this call are refused.
  endpoint->ShutdownAfterWrites(tunnel);
  EXPECT_FALSE(endpoint->Write(tunnel, "late", 4));
  std::string got;
  ASSERT_TRUE(peer.Read(data.size(), &got));
  EXPECT_EQ(data, got);
  // The peer sees all the data before the close, and the ends show closing rather than
  // client-close because this side ended the connection.
  EXPECT_TRUE(peer.WaitForClientClose());
  ASSERT_TRUE(endpoint->closed.Wait(10000));
  EXPECT_EQ((Ends{"closing", "closed"}), endpoint->ends());
}

TEST_F(ConnectedPipeTest, SequencedWritesNumberEveryPieceOfTheTunnel) {
  endpoint->SetSequencedWrites(true);
  const std::string data = Pattern(60000, 7);
  ASSERT_TRUE(endpoint->Write(tunnel, data.data(), data.size()));
  ASSERT_TRUE(endpoint->Write(tunnel, "tail", 4));
  std::string got;
  ASSERT_TRUE(peer.Read(data.size() + 4, &got));
  EXPECT_EQ(data + "tail", got);
  // Numbering runs over the tunnel, not per write: the 60000 bytes leave as pieces 0, 1 and 2, and
  // the 4-byte tail as piece 3.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), endpoint->write_sequences());
}

TEST_F(ConnectedPipeTest, AZeroByteReadWaitsForDataThenTheReadProperTakesIt) {
  endpoint->SetZeroByteReads(true);
  ASSERT_TRUE(endpoint->Read(tunnel));
  const std::string data = Pattern(50000, 9);
  ASSERT_TRUE(peer.Write(data.data(), data.size()));
  for (int i = 0; i < 100 && endpoint->received().size() < data.size(); ++i) endpoint->got_data.Wait(1000);
  EXPECT_EQ(data, endpoint->received());
  // Every read passed its zero-byte step first (1), then was issued as a read proper.
  const std::vector<uint32_t> steps = endpoint->read_steps();
  ASSERT_FALSE(steps.empty());
  for (uint32_t step : steps) EXPECT_EQ(uint32_t(PipeServer::kZeroByteReadCompleted), step);
  peer.Close();
  ASSERT_TRUE(endpoint->closed.Wait(10000));
  EXPECT_EQ((Ends{"client-close", "closed"}), endpoint->ends());
}

TEST(PipeServerTest, TheListeningHalfTakesEveryClientUntilItStopsAccepting) {
  const std::wstring name = devhub::DevHubProcess::UniquePipeName();
  RecordingEndpoint hub(name);
  // The hub listens before the client endpoint exists, and the test waits for both the listening
  // state and the start callback.
  hub.StartAcceptingConnections();
  ASSERT_TRUE(hub.WaitUntilListening(30000));
  ASSERT_TRUE(hub.started_accepting.Wait(10000));
  RecordingEndpoint clients(name);
  std::vector<PipeServer::Tunnel*> mine;
  for (int i = 0; i < 3; ++i) {
    // The next instance listens before a client is handed over.
    PipeServer::Tunnel* tunnel = clients.Connect();
    ASSERT_NE(nullptr, tunnel) << i;
    mine.push_back(tunnel);
    while (hub.accepted().size() < mine.size()) ASSERT_TRUE(hub.connection.Wait(10000)) << i;
  }
  // Each loop turn waited for the hub to take its client, so three Connects give exactly three
  // accepted tunnels and a single start.
  ASSERT_EQ(3u, hub.accepted().size());
  EXPECT_EQ(std::vector<std::string>{"start"}, hub.accepting());

  // Bytes flow both ways on the last connection.
  PipeServer::Tunnel* served = hub.accepted().back();
  // A read is posted on each receiving side before the other side writes, so the 4 bytes land in
  // received().
  ASSERT_TRUE(hub.Read(served));
  ASSERT_TRUE(clients.Write(mine.back(), "ping", 4));
  while (hub.received().size() < 4) ASSERT_TRUE(hub.got_data.Wait(10000));
  EXPECT_EQ("ping", hub.received());
  ASSERT_TRUE(clients.Read(mine.back()));
  ASSERT_TRUE(hub.Write(served, "pong", 4));
  while (clients.received().size() < 4) ASSERT_TRUE(clients.got_data.Wait(10000));
  EXPECT_EQ("pong", clients.received());

  // Stopping closes the listening instance: no new client, the old ones stay.
  hub.StopAcceptingConnections();
  ASSERT_TRUE(hub.stopped_accepting.Wait(10000));
  EXPECT_FALSE(hub.IsListening());
  const ULONGLONG asked = GetTickCount64();
  // The 30 s limit must not be waited out: the call has to return within 10 s once accepting is
  // off.
  EXPECT_FALSE(hub.WaitUntilListening(30000));  // answered at once: accepting is off
  EXPECT_LT(GetTickCount64() - asked, 10000u);
  // With no listening instance left, a new client cannot connect, while the served connection
  // stays open.
  EXPECT_EQ(nullptr, clients.Connect());
  EXPECT_EQ((std::vector<std::string>{"start", "stop"}), hub.accepting());
  EXPECT_FALSE(served->IsClosed());

  // Both sets of references are the test's: those from Connect and those the hub added in
  // OnConnectionEstablished.
  for (PipeServer::Tunnel* tunnel : mine) tunnel->Release();
  for (PipeServer::Tunnel* tunnel : hub.accepted()) tunnel->Release();
}

// A waiter on the listening half hears at once that the pipe could not be made, rather than
// waiting out its limit.
TEST(PipeServerTest, AListenerWhosePipeCannotBeMadeSaysSoAtOnce) {
  RecordingEndpoint hub(L"\\\\.\\pipe\\");  // the pipe folder itself names no pipe
  const ULONGLONG asked = GetTickCount64();
  hub.StartAcceptingConnections();
  // Creating the pipe fails, so the wait returns false well inside its 60 s limit and an error is
  // logged.
  EXPECT_FALSE(hub.WaitUntilListening(60000));
  EXPECT_LT(GetTickCount64() - asked, 30000u);
  EXPECT_FALSE(hub.IsListening());
  EXPECT_FALSE(hub.errors().empty());
}

}  // namespace
}  // namespace IPC
