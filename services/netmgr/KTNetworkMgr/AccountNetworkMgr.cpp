/*
 * Answers the account-details command by posting the request body to the account service, with the
 * ticket's account number and credential in the query. SendRequest checks each request and copies
 * it into a Job on a work queue. One thread, started by the constructor, takes the jobs in order,
 * runs the exchange without holding the queue's mutex and then hands the reply to the job's
 * callback. That mutex also guards the in-flight callback and its flags, which lets RemoveCallback
 * drop queued jobs and suppress, or wait for, an answer already under way.
 */
#include "services/netmgr/KTNetworkMgr/AccountNetworkMgr.h"

#include "Util/BlockingHttpClient.h"
#include "Util/CodePage.h"
#include "Util/HexText.h"
#include "Util/Settings.h"
#include "services/sso/KTSSOTicket.h"

namespace netmgr {
namespace {

const size_t kMaxReply = 64 * 1024;
const uint32_t kTransportError = 1;
const uint32_t kMaxTimeoutMs = 60000;

}  // namespace

AccountReply AskAccountService(const std::wstring& server, const AccountRequest& request) {
  AccountReply reply;
  // Starts as a transport failure, so each early return (an unparsable URL, a failed fetch)
  // reports 1.
  reply.error = kTransportError;
  Http::Url url;
  // For example, account 10001 with credential {0xAB, 0xCD} gives "?vunumber=10001&VUKey="
  // followed by those two bytes in hex.
  const std::string target = "/lumo_account/details?vunumber=" + std::to_string(request.account) +
                             "&VUKey=" + BytesToHexA(request.credential.data(), request.credential.size());
  if (!Http::ParseUrl("http://" + WideToUTF8(server) + target, &url)) return reply;
  const std::string body(request.body.begin(), request.body.end());
  Http::Response response;
  std::string answer;
  if (!Http::FetchOnce(url, "POST", {{"Content-Type", "application/octet-stream"}}, body, request.timeout_ms, kMaxReply,
                       &response, &answer)) {
    return reply;
  }
  // Only status 200 counts as success and keeps the body. Any other status, such as 404, becomes
  // the error and the body stays empty.
  reply.error = response.status == 200 ? 0 : static_cast<uint32_t>(response.status);
  if (reply.error == 0) reply.body.assign(answer.begin(), answer.end());
  return reply;
}

CAccountNetworkMgr::CAccountNetworkMgr()
    : CAccountNetworkMgr([](const AccountRequest& request) {
        // The host is read from the settings on each request, on the object's thread.
        return AskAccountService(settings::AccountServiceHost(), request);
      }) {}

CAccountNetworkMgr::CAccountNetworkMgr(Exchange exchange)
    : exchange_(std::move(exchange)), thread_([this] { Run(); }) {}

CAccountNetworkMgr::~CAccountNetworkMgr() {
  // Stop makes WaitAndTake return false, which ends Run. The join waits for an exchange already
  // running, whose reply is then dropped because the queue is stopped.
  jobs_.Stop();
  if (thread_.joinable()) thread_.join();
}

int CAccountNetworkMgr::SendRequest(uint32_t command, const uint8_t* request, uint32_t request_length,
                                    Network::INetworkCallback* callback, const uint32_t* parameters, uint32_t,
                                    void* context) {
  const auto* ticket = static_cast<const KTSSO::KT_VUTICKET*>(context);
  if (command != Network::kCommandAccountDetails || !callback || !ticket || !ticket->ticket_bytes ||
      ticket->ticket_length == 0 || (!request && request_length > 0)) {
    return 0;
  }
  Job job;
  job.command = command;
  job.callback = callback;
  job.context = context;
  // Everything the request needs is copied now: the ticket belongs to the caller's thread.
  job.request.account = ticket->account.account_number;
  job.request.credential.assign(ticket->ticket_bytes, ticket->ticket_bytes + ticket->ticket_length);
  if (request_length > 0) job.request.body.assign(request, request + request_length);
  // Zero keeps the default 10000 ms, and larger values are capped: 90000 becomes 60000.
  if (parameters && parameters[2] > 0) {
    job.request.timeout_ms = parameters[2] < kMaxTimeoutMs ? parameters[2] : kMaxTimeoutMs;
  }
  return jobs_.Push(std::move(job)) ? 1 : 0;
}

int CAccountNetworkMgr::RemoveCallback(Network::INetworkCallback* callback) {
  std::unique_lock<std::mutex> hold(jobs_.mutex());
  int had = jobs_.RemoveIf([callback](const Job& job) { return job.callback == callback; }) ? 1 : 0;
  if (in_flight_ == callback) {
    had = 1;
    in_flight_removed_ = true;
    // A reply already being handed to this callback finishes first, unless the callback removes
    // itself from inside its own reply.
    if (delivering_ && std::this_thread::get_id() != thread_.get_id()) {
      // The wait releases the mutex, so Run can clear in_flight_ and notify once the callback has
      // returned.
      delivered_.wait(hold, [&] { return in_flight_ != callback; });
    }
  }
  return had;
}

void CAccountNetworkMgr::SetAccountNumber(uint32_t account) {
  std::lock_guard<std::mutex> hold(jobs_.mutex());
  account_ = account;
}

uint32_t CAccountNetworkMgr::account_number() {
  std::lock_guard<std::mutex> hold(jobs_.mutex());
  return account_;
}

void CAccountNetworkMgr::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(jobs_.mutex());
      if (!jobs_.WaitAndTake(hold, &job)) return;
      in_flight_ = job.callback;
      in_flight_removed_ = false;
    }
    // The mutex is not held here, so SendRequest and RemoveCallback are not blocked for the length
    // of the network exchange.
    const AccountReply reply = exchange_(job.request);
    // The copied credential is wiped as soon as the exchange no longer needs it.
    SecureZeroMemory(job.request.credential.data(), job.request.credential.size());
    bool deliver = false;
    {
      std::lock_guard<std::mutex> hold(jobs_.mutex());
      // A callback removed while the service answered gets nothing.
      deliver = !jobs_.stopped() && !in_flight_removed_;
      delivering_ = deliver;
      if (!deliver) in_flight_ = nullptr;
    }
    // The callback runs without the mutex, so it may call SendRequest or RemoveCallback on this
    // object without deadlocking.
    if (deliver) {
      job.callback->OnNetworkReply(job.context, reply.body.empty() ? nullptr : reply.body.data(),
                                   static_cast<uint32_t>(reply.body.size()), reply.error, job.command);
      std::lock_guard<std::mutex> hold(jobs_.mutex());
      delivering_ = false;
      in_flight_ = nullptr;
    }
    // Notified after every job, delivered or not, so a RemoveCallback that is waiting checks
    // in_flight_ again.
    delivered_.notify_all();
  }
}

}  // namespace netmgr
