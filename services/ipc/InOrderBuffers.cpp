/*
 * Implements the reordering queue: a map from sequence numbers to parked buffers, and an expected
 * number that moves past the ones handled. Every public call takes the lock, so parking and
 * advancing never race.
 */
#include "services/ipc/InOrderBuffers.h"

#include "Util/CriticalSectionLock.h"
#include "services/ipc/IOBuffer.h"

CInOrderBuffers::CInOrderBuffers() { InitializeCriticalSection(&lock_); }

CInOrderBuffers::~CInOrderBuffers() {
  for (auto& parked : parked_) {
    // Null entries only mark numbers handled out of turn and hold no reference.
    if (parked.second) parked.second->Release();
  }
  DeleteCriticalSection(&lock_);
}

CIOBuffer* CInOrderBuffers::GetNext(CIOBuffer* buffer) {
  CCriticalSectionLock lock(&lock_);
  if (buffer->sequence() == next_) return buffer;
  parked_[buffer->sequence()] = buffer;
  return nullptr;
}

CIOBuffer* CInOrderBuffers::ProcessAndGetNext() {
  CCriticalSectionLock lock(&lock_);
  return AdvanceLocked();
}

CIOBuffer* CInOrderBuffers::HandledOutOfTurn(const CIOBuffer* buffer) {
  CCriticalSectionLock lock(&lock_);
  if (buffer->sequence() == next_) return AdvanceLocked();
  // Marked with null so AdvanceLocked passes over this number instead of waiting for it.
  parked_[buffer->sequence()] = nullptr;
  return nullptr;
}

CIOBuffer* CInOrderBuffers::AdvanceLocked() {
  for (;;) {
    // Example: next_ 0, parked {1: null, 2: B}. It moves to 1 and erases the null mark, then moves
    // to 2 and returns B with next_ now 2.
    ++next_;
    auto found = parked_.find(next_);
    if (found == parked_.end()) return nullptr;
    CIOBuffer* buffer = found->second;
    parked_.erase(found);
    if (buffer) return buffer;
  }
}
