#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

// One I/O buffer of the IPC kernel with its overlapped block, drawn from an Allocator. The
// overlapped block comes first, so the overlapped pointer of a completed operation is the
// buffer. Reference counted (interlocked): whoever holds a reference may use the buffer; the
// last Release hands it back to its allocator. Only one thread fills a buffer at a time (the
// holder of the operation under way).
class CIOBuffer {
 public:
  class Allocator;

  static CIOBuffer* FromOverlapped(OVERLAPPED* overlapped) { return reinterpret_cast<CIOBuffer*>(overlapped); }
  OVERLAPPED* overlapped() { return &overlapped_; }

  // Which I/O the buffer carries (the pipe transport's operation codes) and the number a read
  // was issued with (in-order delivery).
  uint32_t operation() const { return operation_; }
  void set_operation(uint32_t operation) { operation_ = operation; }
  uint32_t sequence() const { return sequence_; }
  void set_sequence(uint32_t sequence) { sequence_ = sequence; }

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  size_t free_space() const { return capacity_ - used_; }

  // Copies n bytes behind the used ones; throws utils::CException "Not enough space in buffer"
  // when they do not fit (nothing is copied then).
  void AddData(const void* bytes, size_t n);
  // Counts n more bytes as used (after a read into the free space); at most the free space.
  void Use(size_t n);
  void Empty();

  // The transfer descriptor of the next read (the whole free space) or write (the used bytes,
  // from `offset` on, for a write that has to be continued).
  void SetupRead();
  void SetupWrite(size_t offset = 0);
  uint8_t* transfer_pointer() const { return transfer_pointer_; }
  DWORD transfer_length() const { return transfer_length_; }

  void AddRef();
  // Throws utils::CException "m_ref is already 0" on a buffer without references.
  void Release();

 private:
  friend class Allocator;
  CIOBuffer(Allocator* allocator, size_t capacity);
  ~CIOBuffer() = default;
  void ResetForReuse();

  OVERLAPPED overlapped_;  // first: see FromOverlapped
  uint32_t operation_ = 0;
  uint32_t sequence_ = 0;
  DWORD transfer_length_ = 0;
  uint8_t* transfer_pointer_ = nullptr;
  size_t capacity_;
  size_t used_ = 0;
  volatile LONG refs_ = 0;
  Allocator* allocator_;
  // The data area of `capacity_` bytes follows the object in the same allocation.
};

// Hands out buffers of one capacity and keeps up to `max_free` released ones for reuse (0: keep
// every one). Any thread; the lists are guarded by the allocator's lock. The allocator must
// outlive its buffers: its owner releases every buffer before destroying it (in_use_count()
// tells).
class CIOBuffer::Allocator {
 public:
  Allocator(size_t buffer_capacity, size_t max_free);
  virtual ~Allocator();
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // A buffer with one reference, reused or new; throws utils::CException "Out of memory".
  CIOBuffer* Allocate();
  // A buffer of exactly `capacity` bytes with one reference, so a small message or write does
  // not hold a whole standard buffer: a reused one when `capacity` is the allocator's own, else a
  // new one that is destroyed again at its release. Throws like Allocate.
  CIOBuffer* AllocateSized(size_t capacity);
  // Called by the buffer's last Release: keeps it on the free list while fewer than the maximum
  // are free, else destroys it. Throws utils::CException "pBuffer is null" for null.
  void Release(CIOBuffer* buffer);
  // Destroys every free buffer (at shut-down).
  void Flush();

  size_t buffer_capacity() const { return capacity_; }
  size_t free_count();
  size_t in_use_count();

 protected:
  virtual void OnBufferCreated() {}
  virtual void OnBufferAllocated() {}
  virtual void OnBufferReleased() {}
  virtual void OnBufferDestroyed() {}

 private:
  void Destroy(CIOBuffer* buffer);
  CIOBuffer* Create(size_t capacity);

  const size_t capacity_;
  const size_t max_free_;
  CRITICAL_SECTION lock_;
  std::vector<CIOBuffer*> free_;
  std::unordered_set<CIOBuffer*> in_use_;
};
