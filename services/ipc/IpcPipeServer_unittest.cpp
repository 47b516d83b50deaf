/*
 * Runs a real CIpcLink endpoint against a raw pipe peer that plays the hub. The tests check that
 * several requests in one write are each echoed in order, that a bad announced size is answered
 * with the fixed text and closes the connection, and the order of the close callbacks.
 */
#include "services/ipc/IpcPipeServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Util/CoreLog.h"
#include "services/ipc/IpcLink.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/MessageDispatcher.h"
#include "services/ipc/testing/RawPipePeer.h"

namespace IPC {
namespace {

const IpcAddress kOwn = {0, 1, 4242};

// Handler for message 30000: the reply body is the request body, and 0 means handled.
int Echo(void*, const uint8_t* body, uint32_t length, std::string* reply, uint32_t) {
  reply->assign(reinterpret_cast<const char*>(body), length);
  return 0;
}

// The body is filled with one letter chosen by sequence (sequence 1 gives 'b'), so replies can be
// told apart. Each request is a full raw message from kOwn to the hub that asks for a reply.
std::string Request(uint32_t sequence, size_t body_size) {
  const std::string body(body_size, static_cast<char>('a' + sequence % 26));
  return BuildIpcRequest(30000, body.data(), static_cast<uint32_t>(body.size()), kOwn, kHubAddress, sequence, true)
      ->raw();
}

// The endpoint under a dispatcher that echoes 30000, its hub end played by a raw peer.
struct LinkedPeer {
  // The handler is registered before Start, and the hub tunnel is set only when both the connect
  // and the peer's accept succeed.
  LinkedPeer() : link(dispatcher, peer.name()) {
    dispatcher.RegisterMessageHandler(30000, &Echo, nullptr, false);
    link.Start(kOwn, &LinkedPeer::OnGone, this);
    tunnel = link.endpoint()->Connect();
    if (tunnel && peer.Accept()) dispatcher.SetHubTunnel(tunnel);
  }
  ~LinkedPeer() {
    if (tunnel) tunnel->Release();
    link.Stop();
  }
  static uint32_t OnGone(void* context, const PipeServer::Tunnel*, const std::wstring&) {
    static_cast<LinkedPeer*>(context)->gone.Set();
    return 0;
  }

  RawPipePeer peer;
  CMessageDispatcher dispatcher;
  CIpcLink link;
  PipeServer::Tunnel* tunnel = nullptr;
  utils::CManualResetEvent gone;
};

// The bodies of 16, 0 and 70000 bytes arrive in one write; each reply must carry its own sequence
// and exactly its announced size.
TEST(IpcPipeServerTest, MessagesSharingOneWriteAreEachAnsweredInOrder) {
  LinkedPeer linked;
  ASSERT_TRUE(linked.dispatcher.has_hub_tunnel());
  ASSERT_TRUE(linked.peer.Write(Request(1, 16) + Request(2, 0) + Request(3, 70000)));
  for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
    IpcMessage reply;
    ASSERT_TRUE(linked.peer.ReadMessage(&reply));
    EXPECT_EQ(sequence, reply.sequence());
    EXPECT_EQ(reply.total_size(), reply.raw().size());
  }
}

TEST(IpcPipeServerTest, BadMessageSizesAreToldOffAndTheConnectionCloses) {
  // The sizes cover one below the header, zero, one above the maximum, and the largest uint32. The
  // valid request written behind the bad header must never be answered.
  for (uint32_t announced : {43u, 0u, kMaxIpcMessageSize + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(announced);
    LinkedPeer linked;
    ASSERT_TRUE(linked.dispatcher.has_hub_tunnel());
    std::string header = Request(9, 0);
    memcpy(&header[offsetof(IpcHeader, total_size)], &announced, sizeof announced);
    ASSERT_TRUE(linked.peer.Write(header + Request(10, 0)));
    std::string told;
    ASSERT_TRUE(linked.peer.Read(strlen(CIpcPipeServer::kInvalidSizeReply), &told));
    EXPECT_EQ(CIpcPipeServer::kInvalidSizeReply, told);
    EXPECT_TRUE(linked.peer.WaitForClientClose());  // nothing behind the bad header was answered
    ASSERT_TRUE(linked.gone.Wait(10000));
    EXPECT_FALSE(linked.dispatcher.has_hub_tunnel());
  }
}

// OnConnectionDestroyed waits for the last tunnel reference, which is released in ~LinkedPeer at
// the end of the inner block.
TEST(IpcPipeServerTest, TheEndOfAConnectionIsLoggedStepByStep) {
  core_log::ScopedLogCapture log;
  {
    LinkedPeer linked;
    ASSERT_TRUE(linked.dispatcher.has_hub_tunnel());
    linked.peer.Close();
    ASSERT_TRUE(linked.gone.Wait(10000));
    EXPECT_FALSE(log.Contains("OnConnectionDestroyed"));  // the test still holds the tunnel
  }
  EXPECT_TRUE(log.Contains("OnConnectionClientClose"));
  EXPECT_TRUE(log.Contains("OnConnectionClosed"));
  EXPECT_TRUE(log.Contains("OnConnectionDestroyed"));
}

}  // namespace
}  // namespace IPC
