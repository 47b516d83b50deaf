#include "VOReduRozoGUI/tessel/RefObject.h"

#include <windows.h>

namespace tessel {

namespace {
volatile LONG g_live_objects = 0;
}  // namespace

RefObject::RefObject() { InterlockedIncrement(&g_live_objects); }

RefObject::~RefObject() { InterlockedDecrement(&g_live_objects); }

void RefObject::Release() const {
  // A release without a reference is a double release: stop here rather than free twice.
  if (ref_count_ <= 0) __builtin_trap();
  if (--ref_count_ == 0) delete this;
}

size_t RefObject::LiveObjectCount() { return static_cast<size_t>(g_live_objects); }

}  // namespace tessel
