#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "Util/Singleton.h"
#include "services/ipc/OwnerThread.h"

// Services by path ("framework/RegisterTCom"): components of the process find each other's
// functions without the pipe. A service is kept under the 32-bit id of its path
// (ServiceIdOfPath) and called with two arguments in one of four calling kinds.
//
// Any thread: the lock is held only while the table is read or changed, never during a call.
class CServiceManager : public utils::CSingleton<CServiceManager> {
 public:
  enum CallingKind : uint32_t {
    kPlain = 1,                 // callback(a, b)
    kWithContext = 2,           // callback(a, b, context)
    kOnObject = 3,              // callback(object, a, b)
    kOnObjectWithContext = 4,   // callback(object, a, b, context)
  };
  typedef uint32_t (*PlainFn)(uintptr_t a, uintptr_t b);
  typedef uint32_t (*WithContextFn)(uintptr_t a, uintptr_t b, void* context);
  typedef uint32_t (*OnObjectFn)(void* object, uintptr_t a, uintptr_t b);
  typedef uint32_t (*OnObjectWithContextFn)(void* object, uintptr_t a, uintptr_t b, void* context);

  static const wchar_t kRegisterTComService[];  // "framework/RegisterTCom"
  static constexpr size_t kMaxNameLength = 63;

  CServiceManager();
  ~CServiceManager();
  CServiceManager(const CServiceManager&) = delete;
  CServiceManager& operator=(const CServiceManager&) = delete;

  // Registers the path's service; its id, or 0 when that id is taken already (the first
  // registration stays) or the callback is null.
  uint32_t RegisterService(const wchar_t* path, PlainFn callback);
  uint32_t RegisterService(const wchar_t* path, WithContextFn callback, void* context);
  uint32_t RegisterService(const wchar_t* path, OnObjectFn callback, void* object);
  uint32_t RegisterService(const wchar_t* path, OnObjectWithContextFn callback, void* object, void* context);

  // "framework/RegisterTCom": adds the factory entry `a` to the process's component factory
  // (TComFactory::AddEntry). Its id (0xB19C4D50), or 0 when it is registered already.
  uint32_t RegisterFrameworkService();

  // Runs the path's service with (a, b) and returns its result; IPC_E_NO_SERVICE (0x80000000)
  // when nobody registered the path.
  uint32_t CallService(const wchar_t* path, uintptr_t a, uintptr_t b);
  bool Find(uint32_t id);

  // The GUI thread (its id, loopback window and handle), bound by the application at start.
  void SetOwnerThread(DWORD thread_id, HWND window, HANDLE thread);
  // CallService run on the owner thread while the caller waits (at once on it, or with none
  // bound); IPC_E_NOT_SENT when that thread cannot be reached.
  uint32_t CallServiceOnOwnerThread(const wchar_t* path, uintptr_t a, uintptr_t b);

  // CallService run on another thread: start CallOnThread with the record as its argument (for
  // instance with _beginthreadex) and wait for `done`; the result is then in `result`.
  struct CallRecord {
    HANDLE done;
    const wchar_t* path;
    uintptr_t a;
    uintptr_t b;
    uint32_t result;
    CServiceManager* manager;
  };
  static unsigned __stdcall CallOnThread(void* record);

 private:
  union Callback {
    PlainFn plain;
    WithContextFn with_context;
    OnObjectFn on_object;
    OnObjectWithContextFn on_object_with_context;
  };
  struct ServiceRecord {
    uint32_t id;
    wchar_t name[kMaxNameLength + 1];
    Callback callback;
    CallingKind kind;
    void* context;
    void* object;
  };

  uint32_t Register(const wchar_t* path, CallingKind kind, Callback callback, void* context, void* object);

  CRITICAL_SECTION lock_;
  std::map<uint32_t, ServiceRecord> services_;
  IPC::OwnerThread owner_;
};

// The id of a service path: the path in the ANSI code page, bytes s[0..n-1] taken unsigned;
// h = s[0], then h ^= rol32(s[i], r_i) for every i, with r_0 = 5, r_i = (r_{i-1} & 31) + 5
// (rotations modulo 32). "a" gives 0xC41, "framework/RegisterTCom" 0xB19C4D50. An empty path
// gives 0.
uint32_t ServiceIdOfPath(const wchar_t* path);
