#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/report/ReportClient.h"

// Test double of the suite's report library inside the test program: its exports are plain
// functions that record every call. One library at a time (Install/Uninstall around a test);
// the clients may be used from several threads.
class FakeReportLibrary {
 public:
  // One call to a client, in the order they came.
  struct Call {
    int client;         // which client (creation order, from 1)
    std::string what;   // "SetHeader", "AddCommonPart", "AddDataPart", "Commit"
    std::vector<uint8_t> bytes;
  };

  // What the library answers.
  bool create_clients = true;
  uint8_t commit_result = 1;
  bool guid_available = true;
  uint8_t guid[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                      0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

  // What it saw.
  std::vector<uint32_t> init_calls, uninit_calls;
  int guid_calls = 0;
  int clients_created = 0, clients_released = 0;
  std::string last_host;
  uint32_t last_port = 0;
  std::vector<Call> calls;

  FakeReportLibrary() { current() = this; }
  ~FakeReportLibrary() { current() = nullptr; }

  ReportLibraryExports exports() const {
    ReportLibraryExports e;
    e.init = &Init;
    e.create_client = &Create;
    e.release_client = &Release;
    e.get_guid = &GetGuid;
    e.uninit = &UnInit;
    return e;
  }

  // The calls of one client.
  std::vector<Call> CallsOf(int client) const {
    std::vector<Call> of;
    for (const Call& call : calls) {
      if (call.client == client) of.push_back(call);
    }
    return of;
  }

 private:
  class Client final : public IReportClient {
   public:
    Client(FakeReportLibrary* library, int id) : library_(library), id_(id) {}
    BOOL SetHeader(const ReportPacketHeader* header) override {
      Record("SetHeader", header, sizeof *header);
      return TRUE;
    }
    BOOL AddCommonPart(const void* data, uint32_t length) override {
      Record("AddCommonPart", data, length);
      return TRUE;
    }
    BOOL AddDataPart(const void* data, uint32_t length) override {
      Record("AddDataPart", data, length);
      return TRUE;
    }
    uint8_t Commit() override {
      Record("Commit", nullptr, 0);
      return library_->commit_result;
    }

   private:
    void Record(const char* what, const void* data, size_t length) {
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      std::lock_guard<std::mutex> lock(library_->lock_);
      library_->calls.push_back({id_, what, std::vector<uint8_t>(bytes, bytes + length)});
    }
    FakeReportLibrary* library_;
    int id_;
  };

  static FakeReportLibrary*& current() {
    static FakeReportLibrary* library = nullptr;
    return library;
  }
  static BOOL WINAPI Init(uint32_t value) {
    current()->init_calls.push_back(value);
    return TRUE;
  }
  static IReportClient* WINAPI Create(const char* host, uint32_t port, uint32_t) {
    FakeReportLibrary* library = current();
    std::lock_guard<std::mutex> lock(library->lock_);
    library->last_host = host;
    library->last_port = port;
    if (!library->create_clients) return nullptr;
    return new Client(library, ++library->clients_created);
  }
  static void WINAPI Release(IReportClient* client) {
    FakeReportLibrary* library = current();
    {
      std::lock_guard<std::mutex> lock(library->lock_);
      ++library->clients_released;
    }
    delete static_cast<Client*>(client);
  }
  static uint8_t WINAPI GetGuid(uint8_t out[16]) {
    FakeReportLibrary* library = current();
    ++library->guid_calls;
    if (!library->guid_available) return 0;
    memcpy(out, library->guid, 16);
    return 1;
  }
  static void WINAPI UnInit(uint32_t value) { current()->uninit_calls.push_back(value); }

  std::mutex lock_;
};
