#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The log viewer's shared-memory ring: a header and a record area. The viewer creates and owns
// it; any number of processes write records into it, and claim their space only through a
// compare-exchange on the shared write offset, so each writer owns the bytes it claimed.
//
// A record is one log line, at least one zero byte, and zero bytes up to a multiple of 16,
// enciphered 16 bytes at a time with the log key (RabbitEncryptBlocks). A record never runs
// past the end of the area: one that does not fit there is cut (still ending in a zero byte)
// or written at the start instead, and the wrap event tells the viewer.
namespace core_log {

// Header fields, at byte offsets of the mapping.
constexpr size_t kRingCapacityOffset = 0x4;  // u32: bytes in the record area
constexpr size_t kRingWriteOffset = 0x8;     // u32: next free byte of the record area
constexpr size_t kRingClosedOffset = 0xC;    // u32: nonzero when the viewer takes no records
constexpr size_t kRingFilterOffset = 0x220;  // narrow filter text (LogFilter.h), NUL-terminated
constexpr size_t kRingFilterSize = 0x210;
constexpr size_t kRingRecordsOffset = 0x430;
constexpr size_t kRingBlock = 16;

enum class RingWriteOutcome {
  kWritten,    // the record (or its cut form at the end of the area) is in the ring
  kClosed,     // the viewer takes no records
  kFiltered,   // the viewer's filter refuses the line
  kNoRoom,     // longer than the whole area, or no room after two claims
  kBadHeader,  // the header does not describe the mapping it sits in: nothing touched
};

struct RingWriteResult {
  RingWriteOutcome outcome = RingWriteOutcome::kBadHeader;
  bool wrapped = false;  // the write offset went back to 0: the caller sets the wrap event
  uint32_t offset = 0;   // where the record went in the record area
  uint32_t length = 0;   // bytes written there
};

// Writes one line as a record into the mapped ring `view` of `view_size` bytes (the size of the
// mapping as the system reports it, never taken from the header).
RingWriteResult WriteLogRingRecord(uint8_t* view, size_t view_size, const char* line, size_t line_length,
                                   const char* module, const char* base_name, const uint8_t key[16]);

// Lays a fresh header into a zeroed view: capacity, offset 0, open, the filter (cut to fit).
// False when the view cannot hold the header and `capacity` bytes.
bool InitLogRingHeader(uint8_t* view, size_t view_size, uint32_t capacity, const std::string& filter);

// The viewer's side: reads the records written since the last call. Each block it has read is
// cleared, so blocks it meets again after a wrap are skipped, not shown twice. One reader per
// ring; not thread-safe.
class LogRingReader {
 public:
  explicit LogRingReader(const uint8_t key[16]);
  ~LogRingReader();
  LogRingReader(const LogRingReader&) = delete;
  LogRingReader& operator=(const LogRingReader&) = delete;

  // Appends each complete line to `lines`. `wrapped`: the wrap event was seen since the last
  // call. A block that is claimed (below the write offset) but still empty is waited for for a
  // few calls, as its writer may be between claiming and writing, then passed over.
  void Read(uint8_t* view, size_t view_size, bool wrapped, std::vector<std::string>* lines);

 private:
  // Decodes [begin, end) of the record area. With `wait_for_gaps`, stops at the first empty
  // block and returns its offset; otherwise skips empty blocks. Returns `end` when done.
  uint32_t Decode(uint8_t* area, uint32_t begin, uint32_t end, bool wait_for_gaps, std::vector<std::string>* lines);

  uint8_t key_[16];
  uint32_t read_offset_ = 0;
  int polls_at_gap_ = 0;
  std::string pending_;  // a line whose terminating block has not been read yet
};

}  // namespace core_log
