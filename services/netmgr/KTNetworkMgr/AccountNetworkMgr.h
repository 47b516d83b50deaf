#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Util/WorkQueue.h"
#include "services/netmgr/KTNetworkMgr.h"

// Our network-manager library's object, standing in for the suite's: it answers the
// account-details request (command 0x80000031) from the suite's account service (the
// development server's "POST /lumo_account/details"), authenticated by the sign-on ticket the
// request carries as its context. Requests are answered in order on the object's own thread;
// every other command is refused.
namespace netmgr {

struct AccountRequest {
  uint32_t account = 0;
  std::vector<uint8_t> credential;  // the ticket's bytes
  std::vector<uint8_t> body;        // the key-value request
  uint32_t timeout_ms = 10000;
};

struct AccountReply {
  uint32_t error = 0;  // 0, an HTTP status other than 200, or 1 for a transport failure
  std::vector<uint8_t> body;
};

class CAccountNetworkMgr final : public Network::IKTNetworkMgr {
 public:
  // The exchange with the account service (default: the "AccountServiceHost" setting). Runs on
  // the object's thread.
  using Exchange = std::function<AccountReply(const AccountRequest&)>;

  CAccountNetworkMgr();
  explicit CAccountNetworkMgr(Exchange exchange);
  // Stops the thread; replies not yet delivered are dropped.
  ~CAccountNetworkMgr();

  void DestructorSlot() override {}
  void Operation1(uintptr_t) override {}
  void Operation2(uintptr_t) override {}
  int Operation3(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  int SendRequest(uint32_t command, const uint8_t* request, uint32_t request_length, Network::INetworkCallback* callback,
                  const uint32_t* parameters, uint32_t flags, void* context) override;
  int Operation5(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  int RemoveCallback(Network::INetworkCallback* callback) override;
  void Operation7() override {}
  void SetAccountNumber(uint32_t account) override;

  uint32_t account_number();

 private:
  struct Job {
    AccountRequest request;
    Network::INetworkCallback* callback = nullptr;
    void* context = nullptr;
    uint32_t command = 0;
  };

  void Run();

  Exchange exchange_;
  TWorkQueue<Job> jobs_;  // its mutex also guards the fields below
  std::condition_variable delivered_;
  Network::INetworkCallback* in_flight_ = nullptr;  // the callback of the request being answered
  bool in_flight_removed_ = false;
  bool delivering_ = false;  // its reply is being handed over
  uint32_t account_ = 0;
  std::thread thread_;
};

// The request to the service at `server` ("host" or "host:port").
AccountReply AskAccountService(const std::wstring& server, const AccountRequest& request);

}  // namespace netmgr
