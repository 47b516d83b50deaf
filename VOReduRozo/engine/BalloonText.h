#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A text field of a tray record (EngineEvents.h). The record crosses from the engine to the GUI
// as a block of fixed layout, so each text takes a slot of its own fixed shape: a reserved word,
// then the characters themselves when up to seven fit (with their terminating zero), else a
// pointer to them, then the length and the capacity. 28 bytes in the 32-bit program, 40 in a
// 64-bit build.
//
// Owns its characters; any one thread at a time.
class BalloonText {
 public:
  BalloonText() { data_.inline_chars[0] = L'\0'; }
  BalloonText(const wchar_t* text) : BalloonText() { Assign(text, text ? std::char_traits<wchar_t>::length(text) : 0); }
  BalloonText(const std::wstring& text) : BalloonText() { Assign(text.data(), text.size()); }
  BalloonText(const BalloonText& other) : BalloonText() { Assign(other.c_str(), other.size_); }
  BalloonText& operator=(const BalloonText& other) {
    if (this != &other) Assign(other.c_str(), other.size_);
    return *this;
  }
  ~BalloonText() { Release(); }

  const wchar_t* c_str() const { return OnHeap() ? data_.heap : data_.inline_chars; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::wstring str() const { return std::wstring(c_str(), size_); }
  operator std::wstring() const { return str(); }

  static constexpr size_t kInlineCapacity = 7;  // characters, the terminating zero not counted

 private:
  bool OnHeap() const { return capacity_ > kInlineCapacity; }
  void Assign(const wchar_t* text, size_t length);
  void Release();

  uint32_t reserved_ = 0;
  union {
    wchar_t inline_chars[kInlineCapacity + 1];
    wchar_t* heap;
  } data_;
  size_t size_ = 0;
  size_t capacity_ = kInlineCapacity;
};

#if defined(_WIN64)
static_assert(sizeof(BalloonText) == 40, "a tray record's text slot is 40 bytes in a 64-bit build");
#else
static_assert(sizeof(BalloonText) == 28, "a tray record's text slot is 28 bytes");
#endif
