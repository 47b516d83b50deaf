/*
 * Drives a CMessageDispatcher through a CIpcLink whose hub end is a RawPipePeer, so each test
 * writes requests and replies as raw bytes and reads back exactly what the dispatcher put on the
 * wire. The fixture starts the link with kOwnAddress, connects a tunnel, lets the peer accept it
 * and installs that tunnel as the hub; teardown releases the tunnel before the link. Tests cover
 * incoming dispatch and status replies, sends matched to replies by sequence, posts with callbacks
 * and deadlines, hub loss, address and size checks, service queries, loopback and owner-thread
 * handlers, and throwing or stuck handlers. Two stand-alone tests build their own link to check
 * stopping and the zero sequence.
 */
#include "services/ipc/MessageDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Util/CoreLog.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcLink.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/testing/OwnerThread.h"
#include "services/ipc/testing/RawPipePeer.h"
#include "services/ipc/testing/RecordingCallback.h"

namespace IPC {
namespace {

// This endpoint's own address: the peer's requests target it by default, and the dispatcher's
// replies carry it as source. In text it reads /0/1/4242, as the disconnect test shows.
const IpcAddress kOwnAddress = {0, 1, 4242};
// The source of the peer's requests; the dispatcher's replies go back to it, and L"/0/1/999" names
// the same endpoint in sends.
const IpcAddress kPeer = {0, 1, 999};

// A second handler used only to try to take an id that Record already holds, and to try
// unregistering with the wrong callback.
int OtherHandler(void*, const uint8_t*, uint32_t, std::string* reply, uint32_t) {
  if (reply) *reply = "other";
  return 0;
}

// Fills the reply with kMaxIpcMessageSize bytes, so reply plus the 44-byte header overruns the
// message limit.
int HugeReply(void*, const uint8_t*, uint32_t, std::string* reply, uint32_t) {
  reply->assign(kMaxIpcMessageSize, 'x');
  return 0;
}

// Copies the body by its length, so the comparison covers exactly the bytes after the header, zero
// bytes included.
std::string BodyOf(const IpcMessage& message) {
  return std::string(reinterpret_cast<const char*>(message.body()), message.body_length());
}

// A dispatcher linked to a raw pipe peer that plays the hub, so each test sees and writes the
// exact bytes on the wire.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.valid());
    // The order matters: the link must be started before its endpoint can connect, the peer must
    // accept before anything is written, and only an accepted tunnel is installed as the hub.
    link_.reset(new CIpcLink(dispatcher_, peer_.name()));
    // OnDisconnect gets `this` as context, which is how the static callback reaches disconnected_
    // and lost_address_.
    link_->Start(kOwnAddress, &DispatcherTest::OnDisconnect, this);
    tunnel_ = link_->endpoint()->Connect();
    ASSERT_NE(nullptr, tunnel_);
    ASSERT_TRUE(peer_.Accept());
    ASSERT_TRUE(dispatcher_.SetHubTunnel(tunnel_));
  }
  void TearDown() override {
    // Tests that already released the tunnel set tunnel_ to null, so it is not released twice.
    if (tunnel_) tunnel_->Release();
    link_.reset();
  }

  // A request from the peer to us.
  void PeerSends(uint32_t id, const std::string& body, uint32_t sequence, bool wants_reply = true,
                 const IpcAddress& target = kOwnAddress) {
    // ASSERT fails the test if the peer cannot write the whole built message.
    ASSERT_TRUE(peer_.Write(*BuildIpcRequest(id, body.data(), static_cast<uint32_t>(body.size()), target, kPeer,
                                             sequence, wants_reply)));
  }

  static uint32_t OnDisconnect(void* context, const PipeServer::Tunnel*, const std::wstring& address) {
    auto* self = static_cast<DispatcherTest*>(context);
    self->lost_address_ = address;
    self->disconnected_.Set();
    return 0;
  }

  RawPipePeer peer_;
  CMessageDispatcher dispatcher_;
  std::unique_ptr<CIpcLink> link_;
  PipeServer::Tunnel* tunnel_ = nullptr;
  // Set by OnDisconnect; tests wait on it with a time limit instead of sleeping.
  utils::CManualResetEvent disconnected_;
  std::wstring lost_address_;
};

// No handler is registered for 30001, so the dispatcher answers itself: an IPC_MSG_REPLY with
// IPC_E_NO_HANDLER, the request's sequence 0x55, target and source swapped, reply_flag set, and
// total_size 44 because no body follows the header.
TEST_F(DispatcherTest, AnUnknownIdIsAnsweredWithAStatusReplyWithTheAddressesSwapped) {
  PeerSends(30001, "?", 0x55);
  IpcMessage reply;
  ASSERT_TRUE(peer_.ReadMessage(&reply));
  const IpcHeader h = reply.header();
  EXPECT_EQ(IPC_MSG_REPLY, h.message_id);
  EXPECT_EQ(IPC_E_NO_HANDLER, h.result);
  EXPECT_EQ(kPeer, h.target);
  EXPECT_EQ(kOwnAddress, h.source);
  EXPECT_EQ(0x55u, h.sequence);
  EXPECT_EQ(1, h.reply_flag);
  EXPECT_EQ(0, h.wants_reply);
  EXPECT_EQ(44u, h.total_size);
}

// Three requests with sequences 0x71, 0x72 and 0x73: one not wanting a reply, one wanting it, one
// sent to kAnyAddress. Each still gets a reply that echoes its wants_reply flag and names this
// endpoint as source, and Record runs once for each.
TEST_F(DispatcherTest, AHandledRequestIsAnsweredWhateverItsWantsReplySays) {
  Seen seen;
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &seen, false));
  struct Case {
    bool wants_reply;
    IpcAddress target;
  } cases[] = {{false, kOwnAddress}, {true, kOwnAddress}, {true, kAnyAddress}};
  uint32_t sequence = 0x70;
  for (const Case& c : cases) {
    PeerSends(30000, "ping", ++sequence, c.wants_reply, c.target);
    IpcMessage reply;
    ASSERT_TRUE(peer_.ReadMessage(&reply));
    const IpcHeader h = reply.header();
    EXPECT_EQ(30000u, h.message_id);
    EXPECT_EQ(sequence, h.sequence);
    EXPECT_EQ(1, h.reply_flag);
    EXPECT_EQ(c.wants_reply ? 1 : 0, h.wants_reply);
    EXPECT_EQ(kPeer, h.target);
    EXPECT_EQ(kOwnAddress, h.source);
    EXPECT_EQ("pong:ping", BodyOf(reply));
  }
  EXPECT_EQ(3, seen.calls.load());
}

// Registration is first-come: the second registration for 30000 fails, and unregistering with a
// callback that does not match leaves Record in place; only Record itself unregisters it.
TEST_F(DispatcherTest, OneHandlerPerIdAndOnlyItsOwnCallbackUnregistersIt) {
  Seen seen;
  EXPECT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &seen, false));
  EXPECT_FALSE(dispatcher_.RegisterMessageHandler(30000, &OtherHandler, nullptr, false));
  dispatcher_.UnregisterMessageHandler(30000, &OtherHandler);
  std::string reply;
  EXPECT_EQ(IPC_OK, dispatcher_.SendLoopbackMessage(30000, "x", 1, &reply, false));
  EXPECT_EQ("pong:x", reply);
  dispatcher_.UnregisterMessageHandler(30000, &Record);
  EXPECT_EQ(IPC_E_NO_HANDLER, dispatcher_.SendLoopbackMessage(30000, "x", 1, &reply, false));
}

// The send runs on its own thread because it blocks until a reply with its sequence arrives or its
// time-out passes; the main thread plays the hub meanwhile.
TEST_F(DispatcherTest, ARequestGetsItsReplyByItsSequence) {
  uint32_t result = 0;
  std::string reply;
  std::thread sender([&] { result = dispatcher_.SendIpcMessage(L"/0/1/999", 30000, "hello", 5, &reply, 10); });
  IpcMessage request;
  ASSERT_TRUE(peer_.ReadMessage(&request));
  const IpcHeader h = request.header();
  // 0x00010001 splits as session 1 in the upper 16 bits and request 1 in the lower 16.
  EXPECT_EQ(0x00010001u, h.sequence);  // the first request of session 1
  EXPECT_EQ(kPeer, h.target);
  EXPECT_EQ(kOwnAddress, h.source);
  EXPECT_EQ(1, h.wants_reply);
  EXPECT_EQ("hello", BodyOf(request));
  // A stray reply first: nobody waits for its sequence, so it is dropped.
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(0x00010077, kOwnAddress, kPeer, 30000, "stray", 5, true)));
  // Only a reply carrying the request's own sequence wakes the sender and hands it the body.
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(h.sequence, kOwnAddress, kPeer, 30000, "world", 5, true)));
  sender.join();
  EXPECT_EQ(IPC_OK, result);
  EXPECT_EQ("world", reply);
  // The pending entry is gone once its reply is consumed.
  EXPECT_EQ(0u, dispatcher_.pending_count());
}

// A header-only status reply built from the request's header ends the wait, and its result code
// becomes the send's return value.
TEST_F(DispatcherTest, AStatusReplyEndsTheSendWithItsResult) {
  uint32_t result = 0;
  std::thread sender([&] { result = dispatcher_.SendIpcMessage(L"/1/0/0", 30002, nullptr, 0, nullptr, 10); });
  IpcMessage request;
  ASSERT_TRUE(peer_.ReadMessage(&request));
  ASSERT_TRUE(peer_.Write(*BuildStatusReply(request.header(), IPC_E_NO_HANDLER)));
  sender.join();
  EXPECT_EQ(IPC_E_NO_HANDLER, result);
}

// The time-out counts seconds: with 1 the call must take close to 1000 ms, and 900 leaves room for
// the tick counter's coarse steps. The timed-out entry is removed as well.
TEST_F(DispatcherTest, NoReplyWithinTheTimeOutIsATimeOut) {
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(IPC_E_TIMEOUT, dispatcher_.SendIpcMessage(L"/0/1/5", 30000, "x", 1, nullptr, 1));
  EXPECT_GE(GetTickCount64() - start, 900u);
  EXPECT_EQ(0u, dispatcher_.pending_count());
}

// Two blocking sends with no time-out and one post with a callback are in flight when the peer
// closes the pipe. Losing the hub must fail all three with IPC_E_NOT_SENT, call the post's
// callback with an empty body, report the lost address to OnDisconnect and drop the hub tunnel.
TEST_F(DispatcherTest, LosingTheHubWakesEveryWaitingSenderWithNotSent) {
  std::atomic<uint32_t> results[2] = {{0}, {0}};
  std::vector<std::thread> senders;
  for (int i = 0; i < 2; ++i) {
    // Each thread captures its own copy of i, so each writes only its own result slot.
    senders.emplace_back([&, i] { results[i] = dispatcher_.SendIpcMessage(L"/0/1/5", 30000, "x", 1, nullptr, 0); });
  }
  Seen posted;
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/0/1/5", 30003, "y", 1, &Record, &posted, false, 0));
  IpcMessage request;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer_.ReadMessage(&request));  // all three are on their way
  peer_.Close();
  for (std::thread& sender : senders) sender.join();  // a send without a time-out ends only this way
  EXPECT_EQ(IPC_E_NOT_SENT, results[0].load());
  EXPECT_EQ(IPC_E_NOT_SENT, results[1].load());
  ASSERT_TRUE(posted.called.Wait(10000));
  EXPECT_EQ(IPC_E_NOT_SENT, posted.result.load());
  EXPECT_TRUE(posted.body.empty());
  ASSERT_TRUE(disconnected_.Wait(10000));
  // The lost address is kOwnAddress in text form.
  EXPECT_EQ(L"/0/1/4242", lost_address_);
  EXPECT_FALSE(dispatcher_.has_hub_tunnel());
  EXPECT_EQ(0u, dispatcher_.pending_count());
  // Without a hub, sends fail at once.
  EXPECT_EQ(IPC_E_NOT_SENT, dispatcher_.SendIpcMessage(L"/0/1/5", 30000, "x", 1, nullptr, 0));
  EXPECT_EQ(IPC_E_NOT_SENT, dispatcher_.PostIpcMessage(L"/0/1/5", 30000, "x", 1, &Record, &posted, false, 0));
  EXPECT_EQ(0u, dispatcher_.pending_count());
}

// The post's time-out of 1 puts its deadline about a second away; sleeping 1200 ms passes it. The
// sweep runs inside the next PostIpcMessage, which calls Record once with IPC_E_TIMEOUT. The
// sweeping post has no callback and leaves nothing pending.
TEST_F(DispatcherTest, APostedMessagePastItsDeadlineIsSweptByTheNextPost) {
  Seen late;
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/0/1/5", 30000, "x", 1, &Record, &late, false, 1));
  EXPECT_EQ(1u, dispatcher_.pending_count());
  Sleep(1200);  // past its deadline; the next post sweeps it
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/0/1/5", 30000, "x", 1, nullptr, nullptr, false, 0));
  EXPECT_EQ(1, late.calls.load());
  EXPECT_EQ(IPC_E_TIMEOUT, late.result.load());
  EXPECT_EQ(0u, dispatcher_.pending_count());
}

// Forces the sequence counter round while the first post still waits: reproducing 0x00010001 would
// clash with that pending entry, so the dispatcher moves on to 0x00010002.
TEST_F(DispatcherTest, SequencesStillPendingAreSkippedAfterTheWrap) {
  Seen never;
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/0/1/5", 30000, "x", 1, &Record, &never, false, 0));
  IpcMessage first;
  ASSERT_TRUE(peer_.ReadMessage(&first));
  EXPECT_EQ(0x00010001u, first.sequence());
  dispatcher_.SetSequenceCounterForTesting(0x10001);  // the counter comes round to 1 again
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/0/1/5", 30000, "x", 1, nullptr, nullptr, false, 0));
  IpcMessage second;
  ASSERT_TRUE(peer_.ReadMessage(&second));
  EXPECT_EQ(0x00010002u, second.sequence());
  tunnel_->Release();  // a tunnel goes before its endpoint
  tunnel_ = nullptr;
  link_.reset();  // the first post's callback hears of the stop while `never` still lives
  // The callback has already run by the time link_.reset() returns, so the result can be read
  // straight away.
  EXPECT_EQ(IPC_E_NOT_SENT, never.result.load());
}

// Targets need three parts (/0/1 has two, and hub is no address), patterns need three parts and
// cannot be null, and an oversized body fails with IPC_E_NOT_SENT. All of these are refused before
// any byte is written.
TEST_F(DispatcherTest, TargetsAndPatternsAreCheckedBeforeAnythingIsSent) {
  EXPECT_EQ(IPC_E_BAD_ADDRESS, dispatcher_.SendIpcMessage(L"/0/1", 30000, "x", 1, nullptr, 1));
  EXPECT_EQ(IPC_E_BAD_ADDRESS, dispatcher_.PostIpcMessage(L"hub", 30000, "x", 1, nullptr, nullptr, false, 1));
  std::vector<std::wstring> found;
  EXPECT_EQ(IPC_E_BAD_ADDRESS, dispatcher_.GetServiceAddress(L"/0/#", &found));
  EXPECT_EQ(IPC_E_BAD_ADDRESS, dispatcher_.GetServiceAddress(nullptr, &found));
  // Header plus this body comes to kMaxIpcMessageSize + 1 bytes.
  const std::string body(kMaxIpcMessageSize - kIpcHeaderSize + 1, 'x');
  EXPECT_EQ(IPC_E_NOT_SENT, dispatcher_.SendIpcMessage(L"/1/0/0", 30000, body.data(),
                                                        static_cast<uint32_t>(body.size()), nullptr, 1));
  // Nothing of the above reached the wire: the next thing the peer reads is this.
  ASSERT_EQ(IPC_OK, dispatcher_.PostIpcMessage(L"/1/0/0", 30009, nullptr, 0, nullptr, nullptr, false, 0));
  IpcMessage next;
  ASSERT_TRUE(peer_.ReadMessage(&next));
  EXPECT_EQ(30009u, next.message_id());
}

TEST_F(DispatcherTest, AServiceQueryAsksTheHubAndReadsTwelveByteAddresses) {
  uint32_t result = 0;
  std::vector<std::wstring> found;
  std::thread asker([&] { result = dispatcher_.GetServiceAddress(L"/0/#/*", &found); });
  IpcMessage query;
  ASSERT_TRUE(peer_.ReadMessage(&query));
  EXPECT_EQ(IPC_MSG_QUERY_SERVICE, query.message_id());
  EXPECT_EQ(kHubAddress, query.header().target);
  const std::wstring expected = L"/0/1/*";
  ASSERT_EQ((expected.size() + 1) * 2, query.body_length());
  EXPECT_EQ(0, memcmp(expected.c_str(), query.body(), query.body_length()));  // with its terminating zero
  // Three 12-byte addresses make 36 bytes; the five bytes of tail! bring the body to 41, and 41 /
  // 12 keeps 3 whole addresses. The field 0xFFFFFFFF comes back as -1, so fields are printed as
  // signed numbers.
  const IpcAddress addresses[] = {{0, 1, 10}, {0, 1, 11}, {0, 1, 0xFFFFFFFF}};
  std::string body(reinterpret_cast<const char*>(addresses), sizeof addresses);
  body += "tail!";  // short of a fourth address: ignored
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(query.sequence(), kOwnAddress, kHubAddress, IPC_MSG_QUERY_SERVICE, body.data(),
                                         static_cast<uint32_t>(body.size()), true)));
  asker.join();
  EXPECT_EQ(IPC_OK, result);
  EXPECT_EQ((std::vector<std::wstring>{L"/0/1/10", L"/0/1/11", L"/0/1/-1"}), found);
}

// The handler succeeds, but its reply cannot be framed within the message limit, so the peer gets
// a status reply with IPC_E_NOT_SENT instead of the body.
TEST_F(DispatcherTest, AReplyTooLargeForThePeerBecomesAStatusReply) {
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &HugeReply, nullptr, false));
  PeerSends(30000, "", 0x42);
  IpcMessage reply;
  ASSERT_TRUE(peer_.ReadMessage(&reply));
  EXPECT_EQ(IPC_MSG_REPLY, reply.message_id());
  EXPECT_EQ(IPC_E_NOT_SENT, reply.header().result);
}

// Three inputs: a request targeted at /0/1/777, a reply targeted there, and a normal ping. The
// misrouted request gets an immediate IPC_E_NOT_SENT status and a log line, the misrouted reply
// gets nothing, and Record runs only for the ping.
TEST_F(DispatcherTest, AMessageForAnotherEndpointIsDroppedNotSentBackToTheHub) {
  Seen seen;
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &seen, false));
  core_log::ScopedLogCapture log;
  PeerSends(30000, "loop?", 0x31, true, IpcAddress{0, 1, 777});
  // A reply that goes nowhere is dropped without an answer.
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(0x33, IpcAddress{0, 1, 777}, kPeer, 30000, "r", 1, true)));
  PeerSends(30000, "ping", 0x32);
  // The request is not sent back: its sender hears at once that it went nowhere, then the
  // answer to the second one comes, and nothing else.
  IpcMessage status;
  ASSERT_TRUE(peer_.ReadMessage(&status));
  EXPECT_EQ(IPC_MSG_REPLY, status.message_id());
  EXPECT_EQ(0x31u, status.header().sequence);
  EXPECT_EQ(IPC_E_NOT_SENT, status.header().result);
  EXPECT_EQ(kPeer, status.header().target);
  IpcMessage reply;
  ASSERT_TRUE(peer_.ReadMessage(&reply));
  EXPECT_EQ(0x32u, reply.header().sequence);
  std::string nothing;
  // A one-byte read that finds nothing within 500 ms shows that no third message was written.
  EXPECT_FALSE(peer_.Read(1, &nothing, 500));
  EXPECT_EQ(1, seen.calls.load());
  EXPECT_TRUE(log.Contains("Discard Message, Reason: Not for this endpoint, MsgId:30000, TO /0/1/777"));
}

// A handler that asks the peer something itself, over the connection its own request came on.
struct Asking {
  // The handler reaches the dispatcher only through its context.
  CMessageDispatcher* dispatcher;
  std::atomic<uint32_t> result{0xDEAD};
};

// Sends a request to the peer from inside a handler and lets that send fill the handler's own
// reply, so the answer to the original request carries the peer's reply body.
int AskThePeer(void* context, const uint8_t*, uint32_t, std::string* reply, uint32_t) {
  auto* asking = static_cast<Asking*>(context);
  asking->result = asking->dispatcher->SendIpcMessage(L"/0/1/999", 30002, "q", 1, reply, 10);
  return 0;
}

// The reply the handler waits for comes behind the handler's own request on the connection; it
// used to wait there until the handler's wait ran out.
TEST_F(DispatcherTest, AHandlerMayWaitForAReplyThatComesBehindItsRequest) {
  // On the wire: request 0x61, its handler's question, request 0x62, then the reply to the
  // question. That reply must reach the waiting handler past the queued 0x62, whose handler runs
  // only after 0x61's has returned; each answer then carries its question's reply body.
  Asking asking{&dispatcher_};
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &AskThePeer, &asking, false));
  PeerSends(30000, "", 0x61);
  IpcMessage question;
  ASSERT_TRUE(peer_.ReadMessage(&question));
  ASSERT_EQ(30002u, question.message_id());
  // A second request waits its turn behind the first; the reply passes both.
  PeerSends(30000, "", 0x62);
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(question.header().sequence, kOwnAddress, kPeer, 30002, "a", 1, true)));
  IpcMessage answer;
  ASSERT_TRUE(peer_.ReadMessage(&answer, 30000));
  EXPECT_EQ(0x61u, answer.header().sequence);
  EXPECT_EQ("a", BodyOf(answer));
  EXPECT_EQ(IPC_OK, asking.result.load());
  ASSERT_TRUE(peer_.ReadMessage(&question));
  ASSERT_EQ(30002u, question.message_id());
  ASSERT_TRUE(peer_.Write(*BuildIpcReply(question.header().sequence, kOwnAddress, kPeer, 30002, "b", 1, true)));
  ASSERT_TRUE(peer_.ReadMessage(&answer, 30000));
  EXPECT_EQ(0x62u, answer.header().sequence);
  EXPECT_EQ("b", BodyOf(answer));
}

// Throws a different kind per context value: a plain int, a std::runtime_error and a
// utils::CException.
int ThrowsSomething(void* context, const uint8_t*, uint32_t, std::string*, uint32_t) {
  switch (*static_cast<int*>(context)) {
    case 0:
      throw 42;
    case 1:
      throw std::runtime_error("handler");
    default:
      throw utils::CException(L"handler", L"failed");
  }
}

// A handler that throws, whatever it throws, leaves its worker, the pool and the connection
// serving: the next message is answered.
TEST_F(DispatcherTest, AHandlerThatThrowsLeavesTheConnectionServing) {
  // Each round sends a throwing request and then a ping. The first message read back is always the
  // ping's answer, so a throwing handler sends no reply; the int throw is logged as an unknown
  // exception.
  int kind = 0;
  Seen seen;
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30003, &ThrowsSomething, &kind, false));
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &seen, false));
  core_log::ScopedLogCapture log;
  for (kind = 0; kind < 3; ++kind) {
    PeerSends(30003, "", 0x70 + kind);
    PeerSends(30000, "ping", 0x80 + kind);
    IpcMessage reply;
    ASSERT_TRUE(peer_.ReadMessage(&reply)) << kind;
    EXPECT_EQ(0x80u + kind, reply.header().sequence);
  }
  EXPECT_TRUE(log.Contains("an unknown exception"));
}

// 200,000 bytes fit in one message, so each reply is written out but piles up unread.
int BigReply(void*, const uint8_t*, uint32_t, std::string* reply, uint32_t) {
  reply->assign(200000, 'r');
  return 0;
}

// 60 header-only requests in one write, sequences 0x100 to 0x13B. Their replies total 12,000,000
// bytes, which the link will not keep queueing for a peer that reads nothing, so it disconnects
// and logs why.
TEST_F(DispatcherTest, APeerThatNeverReadsIsCutOffOnceTooMuchWaitsToBeWritten) {
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &BigReply, nullptr, false));
  core_log::ScopedLogCapture log;
  // 60 answers of 200,000 bytes: 12 MB that the peer never takes.
  std::string requests;
  for (uint32_t i = 0; i < 60; ++i) requests += BuildIpcRequest(30000, "", 0, kOwnAddress, kPeer, 0x100 + i, true)->raw();
  ASSERT_TRUE(peer_.Write(requests));
  ASSERT_TRUE(disconnected_.Wait(20000));
  EXPECT_TRUE(log.Contains("too much waits to be written"));
}

// Disable blocks all four send paths with IPC_E_DISABLED, and an incoming ping neither reaches
// Record nor gets any answer.
TEST_F(DispatcherTest, WhileDisabledNothingIsSentAndNothingAnswered) {
  Seen seen;
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &seen, false));
  dispatcher_.Disable();
  EXPECT_EQ(IPC_E_DISABLED, dispatcher_.SendIpcMessage(L"/1/0/0", 30000, "x", 1, nullptr, 1));
  EXPECT_EQ(IPC_E_DISABLED, dispatcher_.PostIpcMessage(L"/1/0/0", 30000, "x", 1, nullptr, nullptr, false, 1));
  EXPECT_EQ(IPC_E_DISABLED, dispatcher_.SendLoopbackMessage(30000, "x", 1, nullptr, false));
  EXPECT_EQ(IPC_E_DISABLED, dispatcher_.PostLoopbackMessage(30000, "x", 1, nullptr, nullptr, false, 1));
  PeerSends(30000, "ping", 0x99);
  std::string nothing;
  EXPECT_FALSE(peer_.Read(1, &nothing, 500));
  EXPECT_EQ(0, seen.calls.load());
}

// A loopback send with no handler fails with IPC_E_NO_HANDLER. Once Record is registered, the send
// runs it on the calling thread, while the post runs it on a pool worker and hands the reply to
// the callback.
TEST_F(DispatcherTest, LoopbackMessagesReachThisProcesssHandlers) {
  Seen handler, callback;
  EXPECT_EQ(IPC_E_NO_HANDLER, dispatcher_.SendLoopbackMessage(30000, "x", 1, nullptr, false));
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &handler, false));
  std::string reply;
  EXPECT_EQ(IPC_OK, dispatcher_.SendLoopbackMessage(30000, "now", 3, &reply, false));
  EXPECT_EQ("pong:now", reply);
  EXPECT_EQ(GetCurrentThreadId(), handler.thread.load());  // called at once, right here

  ASSERT_EQ(IPC_OK, dispatcher_.PostLoopbackMessage(30000, "later", 5, &Record, &callback, false, 5));
  ASSERT_TRUE(callback.called.Wait(10000));
  EXPECT_EQ("pong:later", callback.body);
  EXPECT_EQ(IPC_OK, callback.result.load());
  EXPECT_NE(GetCurrentThreadId(), handler.thread.load());  // on a pool worker
  EXPECT_EQ(0u, dispatcher_.pending_count());

  // A body of PipeServer::kTunnelBufferSize bytes plus its header cannot fit the tunnel buffer, so
  // loopback refuses it as well.
  const std::string too_big(PipeServer::kTunnelBufferSize, 'x');
  EXPECT_EQ(IPC_E_NOT_SENT, dispatcher_.PostLoopbackMessage(30000, too_big.data(),
                                                             static_cast<uint32_t>(too_big.size()), nullptr, nullptr,
                                                             false, 0));
  // Nothing reached the wire.
  std::string nothing;
  EXPECT_FALSE(peer_.Read(1, &nothing, 200));
}

// OwnerThreadForTest supplies a thread with a window. Handlers registered with true run on that
// thread, and the others run elsewhere.
TEST_F(DispatcherTest, OwnerThreadHandlersRunOnTheOwnerThread) {
  OwnerThreadForTest owner;
  ASSERT_NE(nullptr, owner.window());
  dispatcher_.SetOwnerThread(owner.id(), owner.handle(), owner.window());
  Seen on_owner, anywhere;
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30000, &Record, &on_owner, true));
  ASSERT_TRUE(dispatcher_.RegisterMessageHandler(30001, &Record, &anywhere, false));
  PeerSends(30000, "a", 1);
  PeerSends(30001, "b", 2);
  IpcMessage reply;
  ASSERT_TRUE(peer_.ReadMessage(&reply));
  EXPECT_EQ("pong:a", BodyOf(reply));
  ASSERT_TRUE(peer_.ReadMessage(&reply));
  EXPECT_EQ("pong:b", BodyOf(reply));
  EXPECT_EQ(owner.id(), on_owner.thread.load());
  EXPECT_NE(owner.id(), anywhere.thread.load());
  // A loopback send from another thread waits for the owner thread to run the handler.
  std::string loop_reply;
  EXPECT_EQ(IPC_OK, dispatcher_.SendLoopbackMessage(30000, "c", 1, &loop_reply, true));
  EXPECT_EQ("pong:c", loop_reply);
  EXPECT_EQ(owner.id(), on_owner.thread.load());
  // Cleared before `owner` is destroyed at the end of the test, because the fixture's dispatcher
  // outlives it.
  dispatcher_.SetOwnerThread(0, nullptr, nullptr);
}

struct Stuck {
  // Lets the test step through the handler: it sets entered, blocks on release, and sets left once
  // it gets out.
  utils::CManualResetEvent entered, release, left;
};

int NeverReturns(void* context, const uint8_t*, uint32_t, std::string*, uint32_t) {
  auto* stuck = static_cast<Stuck*>(context);
  stuck->entered.Set();
  stuck->release.Wait(120000);
  stuck->left.Set();
  return 0;
}

// A handler that does not return held the link's stop, and so the program's exit, for good.
TEST(LinkStopTest, AHandlerThatNeverReturnsDoesNotHoldTheStop) {
  RawPipePeer peer;
  ASSERT_TRUE(peer.valid());
  // These outlive the test on purpose: the abandoned pool's worker still uses them.
  auto* dispatcher = new CMessageDispatcher;
  auto* link = new CIpcLink(*dispatcher, peer.name());
  auto* stuck = new Stuck;
  link->set_stop_limits({2000, 2000});
  link->Start(kOwnAddress, nullptr, nullptr);
  PipeServer::Tunnel* tunnel = link->endpoint()->Connect();
  ASSERT_NE(nullptr, tunnel);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(dispatcher->SetHubTunnel(tunnel));
  // The test keeps no tunnel reference of its own after installing it.
  tunnel->Release();
  ASSERT_TRUE(dispatcher->RegisterMessageHandler(30000, &NeverReturns, stuck, false));
  ASSERT_TRUE(peer.Write(*BuildIpcRequest(30000, "", 0, kOwnAddress, kPeer, 0x90, true)));
  ASSERT_TRUE(stuck->entered.Wait(10000));
  core_log::ScopedLogCapture log;
  // Stop must return, logging that a handler did not return, while NeverReturns is still blocked;
  // release is set only afterwards, and left confirms that the worker then finishes.
  link->Stop();
  EXPECT_TRUE(log.Contains("a handler did not return"));
  stuck->release.Set();
  EXPECT_TRUE(stuck->left.Wait(10000));
}

TEST(DispatcherSequenceTest, ZeroIsNeverASequence) {
  // Session 0 (a service's session): after the wrap the counter's low bits are 0, and so would
  // the whole sequence be; a reply could not name it.
  RawPipePeer peer;
  CMessageDispatcher dispatcher;
  CIpcLink link(dispatcher, peer.name());
  link.Start(IpcAddress{0, 0, 5}, nullptr, nullptr);
  PipeServer::Tunnel* tunnel = link.endpoint()->Connect();
  ASSERT_NE(nullptr, tunnel);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(dispatcher.SetHubTunnel(tunnel));
  // The counter's low 16 bits are 0 here, and session 0 adds nothing above them, so the sequence
  // would be 0; it is skipped, and the post goes out as 1.
  dispatcher.SetSequenceCounterForTesting(0x10000);
  ASSERT_EQ(IPC_OK, dispatcher.PostIpcMessage(L"/1/0/0", 30000, nullptr, 0, nullptr, nullptr, false, 0));
  IpcMessage request;
  ASSERT_TRUE(peer.ReadMessage(&request));
  EXPECT_EQ(1u, request.sequence());
  tunnel->Release();
}

}  // namespace
}  // namespace IPC
