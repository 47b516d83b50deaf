#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/ZRMsg.h"
#include "framework/ZRCoreStartup.h"
#include "services/netmgr/KTNetworkMgr.h"
#include "services/sso/ISSOLoginHost.h"
#include "services/sso/KTSSOTicket.h"
#include "services/sso/SSOMessages.h"

// Doubles of what the sign-on wrapper talks to: its owner (the settings controller, which hands
// the ticket on to the engine's login), the network manager, and the bus the messages travel on.
namespace sso_testing {

// Stands in for the controller and the engine behind it: keeps a copy of every ticket handed
// over, as the engine's login does, and the login statistics.
class RecordingLoginHost : public ISSOLoginHost {
 public:
  HRESULT Login(const KTSSO::KT_VUTICKET* ticket, uint32_t login_flag) override {
    tickets.push_back(*ticket);
    handed.push_back(ticket);
    flags.push_back(login_flag);
    return login_result;
  }
  void ReportLoginResult(uint8_t stage, uint8_t code) override { reports.emplace_back(stage, code); }
  void OnEngineFailure(int32_t error) override { engine_failures.push_back(error); }

  std::vector<KTSSO::KT_VUTICKET> tickets;  // the engine's own copies
  std::vector<const KTSSO::KT_VUTICKET*> handed;
  std::vector<uint32_t> flags;
  std::vector<std::pair<int, int>> reports;
  std::vector<int32_t> engine_failures;
  HRESULT login_result = S_OK;
};

struct SentRequest {
  uint32_t command = 0;
  std::vector<uint8_t> body;
  Network::INetworkCallback* callback = nullptr;
  std::vector<uint32_t> parameters;
  uint32_t flags = 0;
  void* context = nullptr;
};

// A network manager that records and lets the test answer.
class FakeNetworkMgr final : public Network::IKTNetworkMgr {
 public:
  void DestructorSlot() override {}
  void Operation1(uintptr_t) override {}
  void Operation2(uintptr_t) override {}
  int Operation3(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  int SendRequest(uint32_t command, const uint8_t* request, uint32_t length, Network::INetworkCallback* callback,
                  const uint32_t* parameters, uint32_t flags, void* context) override {
    SentRequest sent;
    sent.command = command;
    if (request) sent.body.assign(request, request + length);
    sent.callback = callback;
    if (parameters) sent.parameters.assign(parameters, parameters + 7);
    sent.flags = flags;
    sent.context = context;
    requests.push_back(sent);
    return 1;
  }
  int Operation5(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { return 0; }
  int RemoveCallback(Network::INetworkCallback* callback) override {
    removed.push_back(callback);
    return 1;
  }
  void Operation7() override {}
  void SetAccountNumber(uint32_t account) override { account_numbers.push_back(account); }

  std::vector<SentRequest> requests;
  std::vector<Network::INetworkCallback*> removed;
  std::vector<uint32_t> account_numbers;
};

// The process's core and bus for one test, on the test thread, with a record of the messages
// the windows would hear (343 and 348).
class BusRecorder {
 public:
  BusRecorder() {
    ok_ = StartZRCore() == S_OK && StartZRMsgBus() == S_OK && GetZRMsg(&bus_) == S_OK;
    if (!ok_) return;
    bus_->AddContextHandler(this, EVT_LOGIN_RESULT, &BusRecorder::Record);
    bus_->AddContextHandler(this, EVT_FACE_DOWNLOADED, &BusRecorder::Record);
  }
  ~BusRecorder() {
    if (bus_) {
      bus_->RemoveContextHandler(this, EVT_LOGIN_RESULT, &BusRecorder::Record);
      bus_->RemoveContextHandler(this, EVT_FACE_DOWNLOADED, &BusRecorder::Record);
      bus_->Release();
    }
    ShutdownZRCore();
  }
  bool ok() const { return ok_; }
  std::vector<DWORD> Seen(DWORD message) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<DWORD> values;
    for (const auto& m : messages_) {
      if (m.first == message) values.push_back(m.second);
    }
    return values;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.clear();
  }

 private:
  static void Record(void* context, DWORD message, LPARAM param) {
    BusRecorder* self = static_cast<BusRecorder*>(context);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->messages_.emplace_back(message, static_cast<DWORD>(param));
  }

  bool ok_ = false;
  IZRMsg* bus_ = nullptr;
  mutable std::mutex lock_;
  std::vector<std::pair<DWORD, DWORD>> messages_;
};

}  // namespace sso_testing
