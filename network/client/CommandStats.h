// Per-command statistics of the protocol client: one record per finished exchange, and the list
// that collects them while the heartbeat runs (the heartbeat thread hands them on once an
// interval).
#ifndef NETWORK_COMMANDSTATS_H_
#define NETWORK_COMMANDSTATS_H_

#include <cstdint>
#include <mutex>
#include <vector>

namespace DiskNetWork {

struct CommandStatRecord {
  uint32_t account;
  uint32_t reserved;       // always 0
  uint32_t command;
  uint32_t server_status;  // the reply's status; 0xFFFFFFFF when none was read
  uint32_t net_result;
  uint32_t elapsed_ms;
};
static_assert(sizeof(CommandStatRecord) == 24, "a statistics record is six 32-bit words");

// Appended to from command callers and from the transport's completion thread, emptied by the
// heartbeat thread. Its lock is its own and is never held across a wait or a call out, so the
// transport thread always gets it at once. At most kMaxRecords are kept; older ones are dropped.
class CCommandStatsList {
 public:
  static const size_t kMaxRecords = 4096;

  void Append(const CommandStatRecord& record);
  std::vector<CommandStatRecord> TakeAll();
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::vector<CommandStatRecord> records_;
};

}  // namespace DiskNetWork

#endif  // NETWORK_COMMANDSTATS_H_
