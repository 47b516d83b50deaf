#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The suite's network-manager library, KTNetworkMgr.dll, and the program's loader for it. The
// sign-on wrapper asks the account service for an account's details through it and tells it
// the logged-in account. The library exports
//   Network::IKTNetworkMgr* CreateKTNetworkMgr();
//   void DestroyKTNetworkMgr(Network::IKTNetworkMgr*);
// (C names, the C calling convention).
namespace Network {

// Command of the account-details request.
const uint32_t kCommandAccountDetails = 0x80000031;

// The reply sink of a request. Called once per request, on the library's own thread, with the
// bytes of the reply (valid during the call only), their length and an error (0 success).
class INetworkCallback {
 public:
  virtual void OnNetworkReply(void* request_context, const uint8_t* reply, uint32_t reply_length, uint32_t error,
                              uint32_t command) = 0;

 protected:
  ~INetworkCallback() = default;
};

// The library's object: nine slots. Slot 0 is where the library keeps its destructor; objects
// are destroyed by their maker (DestroyKTNetworkMgr, or the owner of a loader), never through
// the slot, so it is a plain operation nobody calls (a C++ virtual destructor would take two
// slots with this compiler and move every operation after it). Slots 1 to 8 are the library's
// operations; the program uses 4, 6 and 8.
class IKTNetworkMgr {
 public:
  virtual void DestructorSlot() = 0;                                                      // 0
  virtual void Operation1(uintptr_t a) = 0;                                               // 1
  virtual void Operation2(uintptr_t a) = 0;                                               // 2
  virtual int Operation3(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) = 0;  // 3
  // 4: sends a request; the reply reaches `callback` later. Nonzero when the request was taken.
  // `parameters` points to seven words ({1000, 1, 10000, 1, 1, 1, 0} for the account details;
  // the third is the time-out in milliseconds); `context` comes back with the reply (the
  // sign-on ticket, whose account and bytes the library copies before it returns).
  virtual int SendRequest(uint32_t command, const uint8_t* request, uint32_t request_length, INetworkCallback* callback,
                          const uint32_t* parameters, uint32_t flags, void* context) = 0;
  virtual int Operation5(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) = 0;  // 5
  // 6: no reply reaches `callback` once this returns (its pending requests are dropped, and a
  // reply being delivered to it on the library's thread is waited for). Nonzero when it had any.
  virtual int RemoveCallback(INetworkCallback* callback) = 0;
  virtual void Operation7() = 0;                     // 7
  virtual void SetAccountNumber(uint32_t account) = 0;  // 8

 protected:
  ~IKTNetworkMgr() = default;
};

using CreateKTNetworkMgrFn = IKTNetworkMgr* (*)();
using DestroyKTNetworkMgrFn = void (*)(IKTNetworkMgr*);

extern const wchar_t kNetworkMgrFileName[];  // "KTNetworkMgr.dll"

// Where the library is looked for, in order: the folder of the module that holds this code (the
// program), then the suite's install folder. Never the current folder.
std::vector<std::wstring> NetworkMgrSearchFolders();

// The program's loader: finds and loads the library by absolute path, binds its two exports and
// creates the library's object, then forwards slots 1 to 8 to it unchanged. Without a library
// (or its creator) it stays empty: slots 3 to 6 answer 0 and the others do nothing, so the
// account details never arrive; nothing is shown to the user. Made and destroyed on the GUI
// thread; the forwarded calls are the library's to serialise.
class CKTNetworkMgr final : public IKTNetworkMgr {
 public:
  CKTNetworkMgr();
  // Test seam: the folders to search, in order.
  explicit CKTNetworkMgr(const std::vector<std::wstring>& folders);
  ~CKTNetworkMgr();
  CKTNetworkMgr(const CKTNetworkMgr&) = delete;
  CKTNetworkMgr& operator=(const CKTNetworkMgr&) = delete;

  bool has_library_object() const { return object_ != nullptr; }
  // The loaded library (it stays loaded after destruction), or null.
  HMODULE module() const { return module_; }

  void DestructorSlot() override {}
  void Operation1(uintptr_t a) override;
  void Operation2(uintptr_t a) override;
  int Operation3(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) override;
  int SendRequest(uint32_t command, const uint8_t* request, uint32_t request_length, INetworkCallback* callback,
                  const uint32_t* parameters, uint32_t flags, void* context) override;
  int Operation5(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) override;
  int RemoveCallback(INetworkCallback* callback) override;
  void Operation7() override;
  void SetAccountNumber(uint32_t account) override;

 private:
  void Load(const std::vector<std::wstring>& folders);

  IKTNetworkMgr* object_ = nullptr;
  DestroyKTNetworkMgrFn destroy_ = nullptr;
  HMODULE module_ = nullptr;
};

// Wide text in the ANSI code page. FALSE when the text cannot be measured or converted whole.
BOOL WideToAnsi(const std::wstring& text, std::string* out);
std::string WideToAnsi(const std::wstring& text);

}  // namespace Network
