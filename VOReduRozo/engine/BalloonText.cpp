/*
 * Stores a tray-record text either inline, up to seven characters, or in a heap block sized
 * exactly to it. Release returns the object to the empty inline state.
 */
#include "VOReduRozo/engine/BalloonText.h"

#include <cwchar>

// A null text counts as empty. For example, length 7 stays inline with capacity 7, while length 8
// allocates 9 characters and sets capacity 8, which OnHeap reads as heap.
void BalloonText::Assign(const wchar_t* text, size_t length) {
  if (!text) length = 0;
  if (length <= kInlineCapacity) {
    // Copied before the old buffer goes: `text` may point into it.
    wchar_t copy[kInlineCapacity + 1] = {};
    if (length) wmemcpy(copy, text, length);
    Release();
    wmemcpy(data_.inline_chars, copy, kInlineCapacity + 1);
    size_ = length;
    return;
  }
  // The new block is filled before the old one is released, for the same reason as the inline
  // copy.
  wchar_t* chars = new wchar_t[length + 1];
  wmemcpy(chars, text, length);
  chars[length] = L'\0';
  Release();
  data_.heap = chars;
  size_ = length;
  capacity_ = length;
}

void BalloonText::Release() {
  if (OnHeap()) delete[] data_.heap;
  data_.inline_chars[0] = L'\0';
  size_ = 0;
  capacity_ = kInlineCapacity;
}
