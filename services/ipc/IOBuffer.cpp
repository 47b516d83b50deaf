/*
 * Implements reference-counted buffers whose data shares one allocation with the object, and the
 * allocator that pools them. The allocator reuses buffers of its default capacity up to max_free,
 * tracks the buffers in use, and calls its On* notifications after releasing its lock. SetupRead
 * and SetupWrite set the transfer pointer and length for the next overlapped operation.
 */
#include "services/ipc/IOBuffer.h"

#include <cstring>
#include <new>

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"

CIOBuffer::CIOBuffer(Allocator* allocator, size_t capacity) : capacity_(capacity), allocator_(allocator) {
  memset(&overlapped_, 0, sizeof overlapped_);
}

void CIOBuffer::AddData(const void* bytes, size_t n) {
  // Written as n > capacity_ - used_ so that used_ + n cannot overflow; used_ never exceeds
  // capacity_.
  if (n > capacity_ - used_) throw utils::CException(L"CIOBuffer::AddData", L"Not enough space in buffer");
  if (n) memcpy(data() + used_, bytes, n);
  used_ += n;
}

// Clamped to the space left: capacity 100, used 90, Use(20) leaves used at 100.
void CIOBuffer::Use(size_t n) { used_ += n < capacity_ - used_ ? n : capacity_ - used_; }

void CIOBuffer::Empty() { used_ = 0; }

void CIOBuffer::SetupRead() {
  memset(&overlapped_, 0, sizeof overlapped_);
  // A read lands after the bytes already held and may fill the rest of the buffer.
  transfer_pointer_ = data() + used_;
  transfer_length_ = static_cast<DWORD>(capacity_ - used_);
}

void CIOBuffer::SetupWrite(size_t offset) {
  memset(&overlapped_, 0, sizeof overlapped_);
  // The offset is clamped to the data held: with used 10 and offset 4, bytes 4 to 9 are written, 6
  // bytes.
  if (offset > used_) offset = used_;
  transfer_pointer_ = data() + offset;
  transfer_length_ = static_cast<DWORD>(used_ - offset);
}

void CIOBuffer::ResetForReuse() {
  memset(&overlapped_, 0, sizeof overlapped_);
  operation_ = 0;
  sequence_ = 0;
  used_ = 0;
  transfer_pointer_ = nullptr;
  transfer_length_ = 0;
}

void CIOBuffer::AddRef() { InterlockedIncrement(&refs_); }

void CIOBuffer::Release() {
  // The compare-exchange loop keeps the count from going below zero; a Release with no reference
  // left throws instead.
  LONG seen = refs_;
  for (;;) {
    if (seen == 0) throw utils::CException(L"CIOBuffer::Release()", L"m_ref is already 0");
    const LONG before = InterlockedCompareExchange(&refs_, seen - 1, seen);
    if (before == seen) break;
    seen = before;
  }
  // Releasing the last reference hands the buffer back to its allocator.
  if (seen == 1) allocator_->Release(this);
}

CIOBuffer::Allocator::Allocator(size_t buffer_capacity, size_t max_free)
    : capacity_(buffer_capacity), max_free_(max_free) {
  InitializeCriticalSection(&lock_);
}

CIOBuffer::Allocator::~Allocator() {
  Flush();
  DeleteCriticalSection(&lock_);
}

CIOBuffer* CIOBuffer::Allocator::Create(size_t capacity) {
  // One block holds both the object and its capacity bytes of data.
  void* memory = ::operator new(sizeof(CIOBuffer) + capacity, std::nothrow);
  if (!memory) throw utils::CException(L"CIOBuffer::Allocator::Allocate()", L"Out of memory");
  return new (memory) CIOBuffer(this, capacity);
}

CIOBuffer* CIOBuffer::Allocator::Allocate() { return AllocateSized(capacity_); }

CIOBuffer* CIOBuffer::Allocator::AllocateSized(size_t capacity) {
  CIOBuffer* buffer = nullptr;
  bool created = false;
  {
    CCriticalSectionLock lock(&lock_);
    // Only buffers of the default capacity come from the free list; other sizes are always created
    // new.
    if (capacity == capacity_ && !free_.empty()) {
      buffer = free_.back();
      free_.pop_back();
    } else {
      buffer = Create(capacity);
      created = true;
    }
    // The buffer is handed out holding one reference.
    buffer->AddRef();
    in_use_.insert(buffer);
  }
  // The notifications run after the lock is released.
  if (created) OnBufferCreated();
  OnBufferAllocated();
  return buffer;
}

void CIOBuffer::Allocator::Release(CIOBuffer* buffer) {
  if (!buffer) throw utils::CException(L"CIOBuffer::Allocator::Release()", L"pBuffer is null");
  bool keep;
  {
    CCriticalSectionLock lock(&lock_);
    in_use_.erase(buffer);
    // A buffer is kept only when it has the default capacity and the free list has room; a
    // max_free of 0 sets no limit.
    keep = buffer->capacity_ == capacity_ && (max_free_ == 0 || free_.size() < max_free_);
    if (keep) {
      buffer->ResetForReuse();
      free_.push_back(buffer);
    }
  }
  OnBufferReleased();
  if (!keep) Destroy(buffer);
}

void CIOBuffer::Allocator::Flush() {
  std::vector<CIOBuffer*> doomed;
  {
    CCriticalSectionLock lock(&lock_);
    // The list is swapped out under the lock and destroyed outside it.
    doomed.swap(free_);
  }
  for (CIOBuffer* buffer : doomed) Destroy(buffer);
}

size_t CIOBuffer::Allocator::free_count() {
  CCriticalSectionLock lock(&lock_);
  return free_.size();
}

size_t CIOBuffer::Allocator::in_use_count() {
  CCriticalSectionLock lock(&lock_);
  return in_use_.size();
}

void CIOBuffer::Allocator::Destroy(CIOBuffer* buffer) {
  // The explicit destructor call and operator delete pair with the placement new in Create.
  buffer->~CIOBuffer();
  ::operator delete(buffer);
  OnBufferDestroyed();
}
