#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// "{0}"-style formatting of wide templates. A placeholder is {index[,width][:format]}:
//   index   0-9; any other index, or an index past the arguments given, is an empty field.
//   width   ",n" right-aligns in n columns, ",-n" left-aligns, ",*i" takes n from argument i.
//   format  depends on the argument's type (see FormatCore in the .cpp); text from "@" to the
//           closing brace is ignored.
// "{{" and "}}" give one brace. Nothing here keeps state between calls: any thread may format.
namespace utils {

// One argument: an 8-byte value and its type. Strings and date-times are held by pointer, so an
// argument must not outlive what it points to (pass temporaries straight into the call).
struct FormatArg {
  enum Type : uint32_t {
    kNone = 0,
    kInt32 = 1,
    kUInt32 = 2,
    kInt64 = 3,
    kUInt64 = 4,
    kDouble = 5,
    kNarrowString = 6,
    kWideString = 7,
    kDateTime = 8,  // pointer to a SYSTEMTIME
  };

  FormatArg() : value(0), type(kNone) {}
  FormatArg(int v) : value(static_cast<uint32_t>(v)), type(kInt32) {}              // NOLINT
  FormatArg(long v) : value(static_cast<uint32_t>(v)), type(kInt32) {}             // NOLINT
  FormatArg(unsigned int v) : value(v), type(kUInt32) {}                           // NOLINT
  FormatArg(unsigned long v) : value(static_cast<uint32_t>(v)), type(kUInt32) {}   // NOLINT
  FormatArg(long long v) : value(static_cast<uint64_t>(v)), type(kInt64) {}        // NOLINT
  FormatArg(unsigned long long v) : value(v), type(kUInt64) {}                     // NOLINT
  FormatArg(double v);                                                             // NOLINT
  FormatArg(const char* s) : value(reinterpret_cast<uintptr_t>(s)), type(kNarrowString) {}      // NOLINT
  FormatArg(const wchar_t* s) : value(reinterpret_cast<uintptr_t>(s)), type(kWideString) {}     // NOLINT
  FormatArg(const std::wstring& s) : FormatArg(s.c_str()) {}                                    // NOLINT
  FormatArg(const SYSTEMTIME* t) : value(reinterpret_cast<uintptr_t>(t)), type(kDateTime) {}    // NOLINT

  uint32_t low32() const { return static_cast<uint32_t>(value); }
  template <class T>
  const T* pointer() const {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(value));
  }
  double as_double() const;

  uint64_t value;
  uint32_t type;
};

// The shared empty argument: stands for every position without an argument.
extern const FormatArg kNoFormatArg;

// Where the formatter's output buffer grows. Sizes are in bytes.
class CFormatStringAllocator {
 public:
  virtual ~CFormatStringAllocator() = default;
  // Resizes *buffer to at least `bytes`; the base class uses realloc and, when realloc fails,
  // frees the old buffer, stores null and returns false.
  virtual bool Grow(void** buffer, size_t bytes);
};

// Grows a std::wstring the caller owns; never refuses (out of memory surfaces as bad_alloc).
class CStdWStringAllocator : public CFormatStringAllocator {
 public:
  explicit CStdWStringAllocator(std::wstring* out) : out_(out) {}
  bool Grow(void** buffer, size_t bytes) override;

 private:
  std::wstring* out_;
};

const int kFormatArgTableSize = 10;

// Expands `tmpl` with up to five arguments and returns the text up to its first NUL.
std::wstring Format(const wchar_t* tmpl, const FormatArg& a0 = kNoFormatArg,
                    const FormatArg& a1 = kNoFormatArg, const FormatArg& a2 = kNoFormatArg,
                    const FormatArg& a3 = kNoFormatArg, const FormatArg& a4 = kNoFormatArg);

// Formats into *buffer (grown through `allocator`, which owns it): the character count, or 0
// when the allocator refused.
int FormatInto(wchar_t** buffer, CFormatStringAllocator* allocator, const wchar_t* tmpl,
               const FormatArg& a0 = kNoFormatArg, const FormatArg& a1 = kNoFormatArg,
               const FormatArg& a2 = kNoFormatArg, const FormatArg& a3 = kNoFormatArg,
               const FormatArg& a4 = kNoFormatArg);

// The engine: `args` has kFormatArgTableSize entries; `arg_count` is the index of the first
// kNone entry. With no arguments the template is copied unchanged. Returns the characters
// written (NUL excluded), or -1 when the allocator refused (the buffer is then not to be used).
int FormatCore(wchar_t** buffer, CFormatStringAllocator* allocator, const wchar_t* tmpl,
               int arg_count, const FormatArg* const* args);

// The user's default number format with `fraction_digits` digits. The format points into the
// separators of the same record, so the record is filled in place and not copied.
struct UserNumberFormat {
  NUMBERFMTW format;
  wchar_t decimal_sep[10];
  wchar_t thousand_sep[10];
};
void GetUserNumberFormat(UINT fraction_digits, UserNumberFormat* out);

// printf in the Microsoft dialect into a buffer of n characters: at most n-1 characters and
// always terminated; output that does not fit is cut and counts as n-1. n below 1: returns 0.
int SafeVsnwprintf(wchar_t* buffer, int n, const wchar_t* format, va_list args);
int SafeSnwprintf(wchar_t* buffer, int n, const wchar_t* format, ...);

// Converts narrow text of `code_page` into a buffer of n characters, keeping what fits and
// always terminating; returns the characters written. Without a destination: the length the
// whole conversion needs (terminator excluded). 0 on a conversion failure.
int MultiByteToWideBuffer(wchar_t* destination, UINT code_page, const char* source, int n);

// Copies at most n-1 characters and terminates, cutting one character earlier rather than
// splitting a surrogate pair; returns the characters copied. n below 1 copies nothing.
int CopyWideTruncated(wchar_t* destination, const wchar_t* source, int n);

}  // namespace utils
