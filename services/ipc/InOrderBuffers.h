#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

class CIOBuffer;

// Puts the buffers of one connection back in the order they were numbered (0, 1, 2, ...) when
// they complete out of order on several threads. A connection whose buffers are sequenced
// handles them only through this loop, which also serialises the handling:
//
//   for (CIOBuffer* b = order.GetNext(completed); b; b = order.ProcessAndGetNext()) {
//     ... handle b ...; b->Release();
//   }
//
// Any thread; one lock guards the expected number and the parked buffers. A buffer handed in
// brings one reference with it; a buffer handed out carries it to the caller.
class CInOrderBuffers {
 public:
  CInOrderBuffers();
  ~CInOrderBuffers();  // releases the buffers still parked
  CInOrderBuffers(const CInOrderBuffers&) = delete;
  CInOrderBuffers& operator=(const CInOrderBuffers&) = delete;

  // The buffer itself when its number is the one expected; else it is parked and null returned.
  CIOBuffer* GetNext(CIOBuffer* buffer);
  // The expected buffer has been handled: expects the next number and returns its buffer when it
  // is already parked, else null. Numbers handled out of turn (HandledOutOfTurn) are passed over.
  CIOBuffer* ProcessAndGetNext();
  // `buffer` was handled outside the order (a reply, which a handler earlier in the order may be
  // waiting for). Its number is passed over when the order reaches it. When its number was the
  // one expected, the caller takes the loop over as if it had handled it: the result is that of
  // ProcessAndGetNext. Else null. The buffer stays the caller's.
  CIOBuffer* HandledOutOfTurn(const CIOBuffer* buffer);

 private:
  CIOBuffer* AdvanceLocked();

  CRITICAL_SECTION lock_;
  uint32_t next_ = 0;
  std::map<uint32_t, CIOBuffer*> parked_;  // a null buffer: handled out of turn
};
