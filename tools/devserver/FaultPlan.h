// Faults that tests switch on per command of the storage protocol, so that the client's and the
// engine's error roads can be driven against a real server. A fault applies to the next
// `times` requests of its command (0: until cleared), then the command behaves normally.
// Thread-safe.
#ifndef TOOLS_DEVSERVER_FAULTPLAN_H_
#define TOOLS_DEVSERVER_FAULTPLAN_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace devserver {

enum class FaultKind {
  kNone,
  kStatus,         // answer with `status` in KEY_STATUS and the header; the command is not
                   // carried out (26 and 33, which come with data, are: the reply keeps it)
  kResultCode1,    // header result code 1 (access denied); nothing changes
  kWrongAccount,   // a reply for another account (header and KEY_UIN); nothing changes
  kWrongSequence,  // the reply's sequence number is not the request's; nothing changes
  kMissingKey,     // the command is carried out and `key` is left out of the reply (0: its last key)
  kSilence,        // no reply at all; the connection stays open
  kCloseMidReply,  // half a reply, then the connection is closed; nothing changes
  kHttp500,        // HTTP 500 without a packet; nothing changes
};

// The content download (GET /dov_handler/...) has no command number of its own: its faults go
// by this id, outside the protocol's numbers. Only `close` acts there (half the content, then the
// connection closes), so a download can be cut off and resumed.
constexpr uint16_t kFaultDownloadContent = 0xF001;
// The content upload (PUT /dov_upload/...) likewise: `close` keeps the first half of the chunk
// and closes the connection without an answer (the upload resumes from what was kept);
// `http500` answers 500 and keeps nothing.
constexpr uint16_t kFaultUploadContent = 0xF002;

struct Fault {
  FaultKind kind = FaultKind::kNone;
  uint16_t status = 0;
  uint16_t key = 0;
  uint32_t times = 1;  // 0: every request until cleared
};

class FaultPlan {
 public:
  void Set(uint16_t command, const Fault& fault);
  void Clear();
  // The fault for this request of `command`, using up one of its times; kNone when none.
  Fault Take(uint16_t command);

  // "status", "result1", "wrong-account", "wrong-seq", "missing-key", "silence", "close",
  // "http500". False for another name.
  static bool ParseKind(const std::string& name, FaultKind* kind);
  static const char* KindName(FaultKind kind);

 private:
  std::mutex lock_;
  std::map<uint16_t, Fault> faults_;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_FAULTPLAN_H_
