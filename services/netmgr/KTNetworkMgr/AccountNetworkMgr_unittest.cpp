/*
 * Checks the account-details object through fake exchanges that record or hold the requests they
 * get. The tests cover four cases: one request answered on the object's own thread with its reply
 * and context intact, malformed requests refused, callbacks removed both while their request is in
 * flight and while it is queued, and the account number stored. Replies are gathered by a callback
 * that signals an event for each one.
 */
#include "services/netmgr/KTNetworkMgr/AccountNetworkMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Util/ScopedWinHandle.h"
#include "services/sso/KTSSOTicket.h"

namespace {

using netmgr::AccountReply;
using netmgr::AccountRequest;
using netmgr::CAccountNetworkMgr;

// Seven words, as the interface expects. The third, 10000, is the time-out that should come back
// in the request's timeout_ms.
const uint32_t kParameters[7] = {1000, 1, 10000, 1, 1, 1, 0};

KTSSO::KT_VUTICKET Ticket(uint32_t account, const std::vector<uint8_t>& bytes) {
  KTSSO::KT_VUTICKET ticket;
  ticket.account.account_number = account;
  ticket.SetTicketBytes(bytes.data(), bytes.size());
  return ticket;
}

struct Reply {
  void* context = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t error = 0;
  uint32_t command = 0;
  DWORD thread = 0;
};

// Records replies and signals each one.
class RecordingCallback : public Network::INetworkCallback {
 public:
  // An auto-reset event: each successful Wait consumes one signal, and replies that arrive before
  // a Wait collapse into a single signal.
  RecordingCallback() : arrived_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~RecordingCallback() { CloseHandle(arrived_); }
  void OnNetworkReply(void* context, const uint8_t* reply, uint32_t length, uint32_t error,
                      uint32_t command) override {
    Reply r;
    r.context = context;
    // A null reply, sent for an empty body, is recorded as no bytes.
    if (reply) r.bytes.assign(reply, reply + length);
    r.error = error;
    r.command = command;
    r.thread = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> hold(lock_);
      replies_.push_back(r);
    }
    SetEvent(arrived_);
  }
  // A ten-second limit, so a lost reply fails the test instead of hanging it.
  bool Wait() { return WaitForSingleObject(arrived_, 10000) == WAIT_OBJECT_0; }
  std::vector<Reply> replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }

 private:
  HANDLE arrived_;
  std::mutex lock_;
  std::vector<Reply> replies_;
};

TEST(AccountNetworkMgrTest, AnswersTheAccountDetailsOnItsOwnThread) {
  std::mutex lock;
  std::vector<AccountRequest> seen;
  CAccountNetworkMgr manager([&](const AccountRequest& request) {
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(request);
    return AccountReply{0, {7, 8, 9}};
  });
  KTSSO::KT_VUTICKET ticket = Ticket(10001, {0xAB, 0xCD});
  const uint8_t body[] = {1, 2, 3};
  RecordingCallback callback;
  ASSERT_EQ(1, manager.SendRequest(Network::kCommandAccountDetails, body, 3, &callback, kParameters, 0, &ticket));
  // The ticket is the caller's: what the request needs was taken when it was sent.
  ticket.Clear();
  ASSERT_TRUE(callback.Wait());
  const std::vector<Reply> replies = callback.replies();
  ASSERT_EQ(1u, replies.size());
  EXPECT_EQ(&ticket, replies[0].context);
  EXPECT_EQ((std::vector<uint8_t>{7, 8, 9}), replies[0].bytes);
  EXPECT_EQ(0u, replies[0].error);
  EXPECT_EQ(Network::kCommandAccountDetails, replies[0].command);
  // The reply came on the object's worker thread, not on the caller's.
  EXPECT_NE(GetCurrentThreadId(), replies[0].thread);
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(10001u, seen[0].account);
  EXPECT_EQ((std::vector<uint8_t>{0xAB, 0xCD}), seen[0].credential);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), seen[0].body);
  // 10000 is under the 60000 cap, so it passes through unchanged.
  EXPECT_EQ(10000u, seen[0].timeout_ms);
}

TEST(AccountNetworkMgrTest, RefusesWhatItCannotSend) {
  CAccountNetworkMgr manager([](const AccountRequest&) { return AccountReply{}; });
  KTSSO::KT_VUTICKET ticket = Ticket(10001, {1});
  KTSSO::KT_VUTICKET no_bytes = Ticket(10001, {});
  RecordingCallback callback;
  const uint8_t body[] = {1};
  // Each call breaks one rule: an unknown command, no callback, no ticket, a ticket without bytes,
  // and a null body with a nonzero length.
  EXPECT_EQ(0, manager.SendRequest(0x80000032, body, 1, &callback, kParameters, 0, &ticket));
  EXPECT_EQ(0, manager.SendRequest(Network::kCommandAccountDetails, body, 1, nullptr, kParameters, 0, &ticket));
  EXPECT_EQ(0, manager.SendRequest(Network::kCommandAccountDetails, body, 1, &callback, kParameters, 0, nullptr));
  EXPECT_EQ(0, manager.SendRequest(Network::kCommandAccountDetails, body, 1, &callback, kParameters, 0, &no_bytes));
  EXPECT_EQ(0, manager.SendRequest(Network::kCommandAccountDetails, nullptr, 1, &callback, kParameters, 0, &ticket));
  // Nothing was accepted, so no reply can arrive, and the check needs no wait.
  EXPECT_TRUE(callback.replies().empty());
}

TEST(AccountNetworkMgrTest, ARemovedCallbackHearsNothingOfARequestInFlight) {
  ScopedKernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> calls{0};
  CAccountNetworkMgr manager([&](const AccountRequest&) {
    // Only the first exchange blocks, which keeps the first request in flight until release is
    // set.
    if (calls++ == 0) {
      SetEvent(entered.get());
      WaitForSingleObject(release.get(), 10000);
    }
    return AccountReply{0, {1}};
  });
  KTSSO::KT_VUTICKET ticket = Ticket(10001, {1});
  RecordingCallback removed, queued, kept;
  ASSERT_EQ(1, manager.SendRequest(Network::kCommandAccountDetails, nullptr, 0, &removed, kParameters, 0, &ticket));
  // Once entered is set, removed's request is in flight and the next two wait in the queue behind
  // it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered.get(), 10000));
  ASSERT_EQ(1, manager.SendRequest(Network::kCommandAccountDetails, nullptr, 0, &queued, kParameters, 0, &ticket));
  ASSERT_EQ(1, manager.SendRequest(Network::kCommandAccountDetails, nullptr, 0, &kept, kParameters, 0, &ticket));
  // The in-flight request counts. The call returns without waiting, because its exchange is still
  // running and no reply is being handed over.
  EXPECT_EQ(1, manager.RemoveCallback(&removed));
  EXPECT_EQ(1, manager.RemoveCallback(&queued));
  // The queued job was already dropped, so a second removal finds nothing.
  EXPECT_EQ(0, manager.RemoveCallback(&queued));
  SetEvent(release.get());
  // Requests are answered in order: once the last one arrived, the others were settled.
  ASSERT_TRUE(kept.Wait());
  EXPECT_TRUE(removed.replies().empty());
  EXPECT_TRUE(queued.replies().empty());
  // Two exchanges ran: removed's ran but was not delivered, queued's never ran, and kept's was
  // answered.
  EXPECT_EQ(2, calls.load());
}

TEST(AccountNetworkMgrTest, TheAccountNumberIsKept) {
  CAccountNetworkMgr manager([](const AccountRequest&) { return AccountReply{}; });
  EXPECT_EQ(0u, manager.account_number());
  manager.SetAccountNumber(10001);
  EXPECT_EQ(10001u, manager.account_number());
}

}  // namespace
