#include "Util/LogRing.h"

#include <windows.h>

#include <cstring>

#include "Util/LogFilter.h"
#include "Util/LogLine.h"
#include "Util/RabbitCipher.h"

namespace core_log {

namespace {

const int kClaimTries = 2;
// Calls to Read (the viewer polls every few tens of milliseconds) that an empty claimed block
// is waited for before it is passed over.
const int kPollsBeforeSkippingAGap = 20;

uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

volatile LONG* WriteOffsetOf(uint8_t* view) { return reinterpret_cast<volatile LONG*>(view + kRingWriteOffset); }

uint32_t ReadWriteOffset(uint8_t* view) { return static_cast<uint32_t>(*WriteOffsetOf(view)); }

// The record area's size when the header describes its mapping, else 0.
uint32_t CheckedCapacity(const uint8_t* view, size_t view_size) {
  if (!view || view_size < kRingRecordsOffset) return 0;
  const uint32_t capacity = LoadU32(view + kRingCapacityOffset);
  if (capacity > view_size - kRingRecordsOffset) return 0;
  return capacity;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

RingWriteResult WriteLogRingRecord(uint8_t* view, size_t view_size, const char* line, size_t line_length,
                                   const char* module, const char* base_name, const uint8_t key[16]) {
  RingWriteResult result;
  const uint32_t capacity = CheckedCapacity(view, view_size);
  if (capacity == 0 || !line || !key) return result;
  if (line_length >= kLogLineBufferSize) line_length = kLogLineBufferSize - 1;

  if (LoadU32(view + kRingClosedOffset) != 0) {
    result.outcome = RingWriteOutcome::kClosed;
    return result;
  }
  // The filter is the viewer's text: read no further than its field, terminated or not.
  if (!LogFilterPasses(reinterpret_cast<const char*>(view + kRingFilterOffset), kRingFilterSize, module ? module : "",
                       base_name ? base_name : "")) {
    result.outcome = RingWriteOutcome::kFiltered;
    return result;
  }

  // Line, terminator, zero padding to whole blocks.
  const uint32_t record_length =
      static_cast<uint32_t>((line_length + 1 + kRingBlock - 1) / kRingBlock * kRingBlock);
  result.outcome = RingWriteOutcome::kNoRoom;
  if (record_length > capacity) return result;

  uint32_t offset = 0, length = 0;
  bool claimed = false;
  for (int attempt = 0; attempt < kClaimTries && !claimed; ++attempt) {
    uint32_t old = ReadWriteOffset(view);
    for (;;) {
      if (old >= capacity) {
        // Only a broken header says so; leave it for its owner.
        result.outcome = RingWriteOutcome::kBadHeader;
        return result;
      }
      const uint64_t end = uint64_t(old) + record_length;
      const uint32_t next = end >= capacity ? 0 : static_cast<uint32_t>(end);
      const LONG seen = InterlockedCompareExchange(WriteOffsetOf(view), static_cast<LONG>(next), static_cast<LONG>(old));
      if (static_cast<uint32_t>(seen) == old) break;
      old = static_cast<uint32_t>(seen);  // another writer moved it: claim again from there
    }
    const uint64_t end = uint64_t(old) + record_length;
    if (end < capacity) {
      offset = old, length = record_length, claimed = true;
    } else if (end == capacity) {
      offset = old, length = record_length, claimed = true;
      result.wrapped = true;
    } else {
      result.wrapped = true;
      const uint32_t rest = (capacity - old) / kRingBlock * kRingBlock;
      if (rest > 0) offset = old, length = rest, claimed = true;
      // else: too little left to hold a block; the offset is 0 now, so claim again.
    }
  }
  if (!claimed) return result;

  uint8_t record[kLogLineBufferSize + kRingBlock] = {};
  memcpy(record, line, line_length < length ? line_length : length - 1);
  record[length - 1] = 0;  // a cut record still ends its line
  RabbitEncryptBlocks(key, record, length);
  memcpy(view + kRingRecordsOffset + offset, record, length);
  SecureZeroMemory(record, length);

  result.outcome = RingWriteOutcome::kWritten;
  result.offset = offset;
  result.length = length;
  return result;
}

bool InitLogRingHeader(uint8_t* view, size_t view_size, uint32_t capacity, const std::string& filter) {
  if (!view || view_size < kRingRecordsOffset || capacity > view_size - kRingRecordsOffset) return false;
  memset(view, 0, kRingRecordsOffset);
  memcpy(view + kRingCapacityOffset, &capacity, sizeof capacity);
  const size_t filter_length = filter.size() < kRingFilterSize - 1 ? filter.size() : kRingFilterSize - 1;
  memcpy(view + kRingFilterOffset, filter.data(), filter_length);
  return true;
}

LogRingReader::LogRingReader(const uint8_t key[16]) { memcpy(key_, key, sizeof key_); }

LogRingReader::~LogRingReader() { SecureZeroMemory(key_, sizeof key_); }

void LogRingReader::Read(uint8_t* view, size_t view_size, bool wrapped, std::vector<std::string>* lines) {
  const uint32_t capacity = CheckedCapacity(view, view_size);
  if (capacity == 0 || !lines) return;
  const uint32_t write_offset = ReadWriteOffset(view);
  if (write_offset >= capacity || write_offset % kRingBlock != 0) return;
  // Records start at multiples of 16 and never cross the last whole block.
  const uint32_t area_end = capacity / kRingBlock * kRingBlock;
  if (read_offset_ >= area_end) read_offset_ = 0;

  uint8_t* area = view + kRingRecordsOffset;
  if (wrapped || write_offset < read_offset_) {
    // The rest of the last lap, then the new one. Empty blocks are ones already read (the
    // signal may be stale) and are passed over; a write still under way at this moment can
    // be missed.
    Decode(area, read_offset_, area_end, false, lines);
    Decode(area, 0, write_offset, false, lines);
    read_offset_ = write_offset;
    polls_at_gap_ = 0;
    return;
  }
  const uint32_t stopped = Decode(area, read_offset_, write_offset, true, lines);
  if (stopped == write_offset) {
    read_offset_ = write_offset;
    polls_at_gap_ = 0;
  } else if (stopped != read_offset_) {
    read_offset_ = stopped;
    polls_at_gap_ = 1;
  } else if (++polls_at_gap_ > kPollsBeforeSkippingAGap) {
    // Its writer died between claiming and writing, or wrote a block of pure key stream.
    read_offset_ = stopped + kRingBlock;
    polls_at_gap_ = 0;
  }
}

uint32_t LogRingReader::Decode(uint8_t* area, uint32_t begin, uint32_t end, bool wait_for_gaps,
                               std::vector<std::string>* lines) {
  for (uint32_t at = begin; at + kRingBlock <= end; at += kRingBlock) {
    uint8_t* block = area + at;
    if (AllZero(block, kRingBlock)) {
      if (wait_for_gaps) return at;
      continue;
    }
    uint8_t plain[kRingBlock];
    memcpy(plain, block, kRingBlock);
    memset(block, 0, kRingBlock);
    RabbitEncryptBlocks(key_, plain, kRingBlock);
    for (size_t i = 0; i < kRingBlock; ++i) {
      if (plain[i] == 0) {
        // The rest of this block is the record's padding.
        if (!pending_.empty()) lines->push_back(pending_);
        pending_.clear();
        break;
      }
      pending_ += static_cast<char>(plain[i]);
    }
    if (pending_.size() > kLogLineBufferSize) {
      // No writer makes a line this long: it is not a record of ours. Drop it.
      pending_.clear();
    }
  }
  return end;
}

}  // namespace core_log
