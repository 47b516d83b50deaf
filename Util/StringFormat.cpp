#include "Util/StringFormat.h"

#include <shlwapi.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace utils {

const FormatArg kNoFormatArg;

FormatArg::FormatArg(double v) : value(0), type(kDouble) {
  static_assert(sizeof(double) == sizeof(uint64_t), "a double is held in the 8-byte value");
  std::memcpy(&value, &v, sizeof(v));
}

double FormatArg::as_double() const {
  double v;
  std::memcpy(&v, &value, sizeof(v));
  return v;
}

bool CFormatStringAllocator::Grow(void** buffer, size_t bytes) {
  void* grown = std::realloc(*buffer, bytes);
  if (!grown) {
    std::free(*buffer);
    *buffer = nullptr;
    return false;
  }
  *buffer = grown;
  return true;
}

bool CStdWStringAllocator::Grow(void** buffer, size_t bytes) {
  const size_t chars = (bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t);
  if (out_->size() < chars) out_->resize(chars);
  *buffer = &(*out_)[0];
  return true;
}

int SafeVsnwprintf(wchar_t* buffer, int n, const wchar_t* format, va_list args) {
  if (!buffer || n < 1) return 0;
  const int written = _vsnwprintf(buffer, static_cast<size_t>(n - 1), format, args);
  if (written < 0 || written > n - 1) {
    buffer[n - 1] = L'\0';
    return n - 1;
  }
  buffer[written] = L'\0';
  return written;
}

int SafeSnwprintf(wchar_t* buffer, int n, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = SafeVsnwprintf(buffer, n, format, args);
  va_end(args);
  return written;
}

int MultiByteToWideBuffer(wchar_t* destination, UINT code_page, const char* source, int n) {
  if (!source) {
    if (destination && n > 0) destination[0] = L'\0';
    return 0;
  }
  const int needed = MultiByteToWideChar(code_page, 0, source, -1, nullptr, 0);  // with the NUL
  if (!destination) return needed > 0 ? needed - 1 : 0;
  if (n < 1) return 0;
  destination[0] = L'\0';
  if (needed <= 0) return 0;
  if (needed <= n) {
    const int written = MultiByteToWideChar(code_page, 0, source, -1, destination, n);
    if (written <= 0) {
      destination[0] = L'\0';
      return 0;
    }
    destination[written - 1] = L'\0';
    return written - 1;
  }
  // Too small: convert the whole text aside and keep the head that fits.
  std::wstring whole(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(code_page, 0, source, -1, &whole[0], needed) <= 0) return 0;
  return CopyWideTruncated(destination, whole.c_str(), n);
}

int CopyWideTruncated(wchar_t* destination, const wchar_t* source, int n) {
  if (!destination || n < 1) return 0;
  if (!source) {
    destination[0] = L'\0';
    return 0;
  }
  int count = 0;
  while (count < n - 1 && source[count] != L'\0') ++count;
  // A low surrogate at the cut means its high half would be the last character kept.
  if (count == n - 1 && count > 0 && source[count] >= 0xDC00 && source[count] <= 0xDFFF &&
      source[count - 1] >= 0xD800 && source[count - 1] <= 0xDBFF) {
    --count;
  }
  std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(wchar_t));
  destination[count] = L'\0';
  return count;
}

void GetUserNumberFormat(UINT fraction_digits, UserNumberFormat* out) {
  wchar_t text[16] = {};
  out->format = NUMBERFMTW();
  out->format.NumDigits = fraction_digits;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILZERO, text, 16) > 0) {
    out->format.LeadingZero = static_cast<UINT>(wcstoul(text, nullptr, 10));
  }
  wchar_t grouping[32] = {};
  UINT group = 0;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, grouping, 32) > 0) {
    for (const wchar_t* p = grouping; *p; ++p) {
      if (*p >= L'1' && *p <= L'9') group = group * 10 + static_cast<UINT>(*p - L'0');
    }
  }
  out->format.Grouping = group;
  out->decimal_sep[0] = L'\0';
  out->thousand_sep[0] = L'\0';
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, out->decimal_sep, 10) <= 0) {
    out->decimal_sep[0] = L'\0';
  }
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, out->thousand_sep, 10) <= 0) {
    out->thousand_sep[0] = L'\0';
  }
  out->format.lpDecimalSep = out->decimal_sep;
  out->format.lpThousandSep = out->thousand_sep;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_INEGNUMBER, text, 16) > 0) {
    out->format.NegativeOrder = static_cast<UINT>(wcstoul(text, nullptr, 10));
  }
}

namespace {

const int kFieldChars = 256;      // scratch buffer of one field (255 characters of text)
const int kMaxPrintfWidth = 255;  // the printf width never exceeds the scratch buffer
// Padding beyond this is refused: a width taken from an argument must not allocate gigabytes.
const int kMaxFieldWidth = 4096;
const int kMaxPlaceholderChars = 256;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// An argument by index; indexes outside the table are missing arguments.
const FormatArg& ArgAt(const FormatArg* const* args, long index) {
  if (index < 0 || index >= kFormatArgTableSize || !args[index]) return kNoFormatArg;
  return *args[index];
}

// Reads "*i" (an argument's low 32 bits) or a signed decimal at *p; false when neither is there.
bool ReadNumberOrArgRef(const wchar_t** p, const FormatArg* const* args, long* out) {
  const wchar_t* s = *p;
  wchar_t* end = nullptr;
  if (*s == L'*') {
    const long index = wcstol(s + 1, &end, 10);
    if (end == s + 1) {
      *out = 0;
      *p = s + 1;
      return true;
    }
    *out = static_cast<int32_t>(ArgAt(args, index).low32());
    *p = end;
    return true;
  }
  const long value = wcstol(s, &end, 10);
  if (end == s) return false;
  *out = value;
  *p = end;
  return true;
}

// The field of one placeholder before padding.
struct Field {
  wchar_t scratch[kFieldChars] = {};
  std::wstring text;  // long texts (strings) live here instead of the scratch buffer
  const wchar_t* data = scratch;
  int length = 0;
  bool width_applied = false;  // printf already padded it

  void FromScratch() {
    data = scratch;
    length = static_cast<int>(wcslen(scratch));
  }
  void FromText() {
    data = text.c_str();
    length = static_cast<int>(text.size());
  }
};

bool IsPrintfWidth(long width) { return width > 0; }
int PrintfWidth(long width) { return width > kMaxPrintfWidth ? kMaxPrintfWidth : static_cast<int>(width); }

void FormatInteger(const FormatArg& arg, const wchar_t* format, long width, Field* field) {
  const bool wide64 = arg.type == FormatArg::kInt64 || arg.type == FormatArg::kUInt64;
  const bool is_signed = arg.type == FormatArg::kInt32 || arg.type == FormatArg::kInt64;
  wchar_t letter = (format && *format) ? format[0] : (is_signed ? L'd' : L'u');
  const int64_t as64 = wide64 ? static_cast<int64_t>(arg.value)
                              : (is_signed ? static_cast<int64_t>(static_cast<int32_t>(arg.low32()))
                                           : static_cast<int64_t>(arg.low32()));
  switch (letter) {
    case L'd':
    case L'u':
    case L'x':
    case L'X': {
      wchar_t conversion[16];
      int c = 0;
      conversion[c++] = L'%';
      const wchar_t* p = format && *format ? format + 1 : L"";
      if (letter == L'd' && *p == L'+') {
        conversion[c++] = L'+';
        ++p;
      }
      if (IsPrintfWidth(width) && *p == L'0') conversion[c++] = L'0';
      if (IsPrintfWidth(width)) conversion[c++] = L'*';
      if (wide64) {
        conversion[c++] = L'I';
        conversion[c++] = L'6';
        conversion[c++] = L'4';
      }
      conversion[c++] = letter;
      conversion[c] = L'\0';
      if (IsPrintfWidth(width)) {
        if (wide64) {
          SafeSnwprintf(field->scratch, kFieldChars, conversion, PrintfWidth(width), arg.value);
        } else {
          SafeSnwprintf(field->scratch, kFieldChars, conversion, PrintfWidth(width), arg.low32());
        }
        field->width_applied = true;
      } else if (wide64) {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, arg.value);
      } else {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, arg.low32());
      }
      break;
    }
    case L'c':
      field->scratch[0] = static_cast<wchar_t>(arg.low32() & 0xFFFF);
      field->scratch[1] = L'\0';
      field->data = field->scratch;
      field->length = 1;  // a NUL character is still one character of output
      return;
    case L'f':
      if (!StrFormatByteSizeW(as64, field->scratch, kFieldChars)) field->scratch[0] = L'\0';
      break;
    case L'k':
      if (!StrFormatKBSizeW(as64, field->scratch, kFieldChars)) field->scratch[0] = L'\0';
      break;
    case L'n': {
      wchar_t digits[kFieldChars];
      if (wide64) {
        SafeSnwprintf(digits, kFieldChars, is_signed ? L"%I64d" : L"%I64u", arg.value);
      } else {
        SafeSnwprintf(digits, kFieldChars, is_signed ? L"%d" : L"%u", arg.low32());
      }
      UserNumberFormat number_format;
      GetUserNumberFormat(0, &number_format);
      if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, &number_format.format, field->scratch,
                           kFieldChars) <= 0) {
        field->scratch[0] = L'\0';
      }
      break;
    }
    case L't': {
      int significant = 6;
      if (format && format[1] >= L'1' && format[1] <= L'6') significant = format[1] - L'0';
      if (StrFromTimeIntervalW(field->scratch, kFieldChars, arg.low32(), significant) <= 0) {
        field->scratch[0] = L'\0';
      }
      break;
    }
    default:
      field->scratch[0] = L'\0';
      break;
  }
  field->scratch[kFieldChars - 1] = L'\0';
  field->FromScratch();
}

void FormatDouble(const FormatArg& arg, const wchar_t* format, long width,
                  const FormatArg* const* args, Field* field) {
  const wchar_t letter = (format && *format) ? format[0] : L'f';
  bool has_precision = false;
  long precision = 0;
  if (format && *format) {
    const wchar_t* p = format + 1;
    has_precision = ReadNumberOrArgRef(&p, args, &precision);
  }
  const double value = arg.as_double();
  switch (letter) {
    case L'E':
    case L'G':
    case L'e':
    case L'f':
    case L'g': {
      wchar_t conversion[8];
      int c = 0;
      conversion[c++] = L'%';
      if (IsPrintfWidth(width)) conversion[c++] = L'*';
      if (has_precision) {
        conversion[c++] = L'.';
        conversion[c++] = L'*';
      }
      conversion[c++] = letter;
      conversion[c] = L'\0';
      // A precision beyond the field could not show anyway; negative ones mean "none".
      const int prec = precision > kMaxPrintfWidth ? kMaxPrintfWidth : static_cast<int>(precision);
      if (IsPrintfWidth(width) && has_precision) {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, PrintfWidth(width), prec, value);
      } else if (IsPrintfWidth(width)) {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, PrintfWidth(width), value);
      } else if (has_precision) {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, prec, value);
      } else {
        SafeSnwprintf(field->scratch, kFieldChars, conversion, value);
      }
      field->width_applied = IsPrintfWidth(width);
      break;
    }
    case L'$': {
      wchar_t digits[kFieldChars];
      SafeSnwprintf(digits, kFieldChars, L"%f", value);
      if (GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, digits, nullptr, field->scratch, kFieldChars) <= 0) {
        field->scratch[0] = L'\0';
      }
      break;
    }
    case L'n': {
      wchar_t digits[kFieldChars];
      SafeSnwprintf(digits, kFieldChars, L"%f", value);
      UserNumberFormat number_format;
      const NUMBERFMTW* fmt = nullptr;
      if (has_precision) {
        GetUserNumberFormat(static_cast<UINT>(precision), &number_format);
        fmt = &number_format.format;
      }
      if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, fmt, field->scratch, kFieldChars) <= 0) {
        field->scratch[0] = L'\0';
      }
      break;
    }
    default:
      field->scratch[0] = L'\0';
      break;
  }
  field->scratch[kFieldChars - 1] = L'\0';
  field->FromScratch();
}

void FormatNarrowString(const FormatArg& arg, const wchar_t* format, const FormatArg* const* args,
                        Field* field) {
  long code_page = 0;
  if (format && *format) {
    const wchar_t* p = format;
    if (!ReadNumberOrArgRef(&p, args, &code_page)) code_page = 0;
  }
  const char* text = arg.pointer<char>();
  if (!text) return;
  const int needed = MultiByteToWideBuffer(nullptr, static_cast<UINT>(code_page), text, 0);
  if (needed <= 0) return;
  field->text.assign(static_cast<size_t>(needed) + 1, L'\0');
  const int written = MultiByteToWideBuffer(&field->text[0], static_cast<UINT>(code_page), text, needed + 1);
  field->text.resize(static_cast<size_t>(written));
  field->FromText();
}

void FormatDateTime(const FormatArg& arg, const wchar_t* format, Field* field) {
  const SYSTEMTIME* given = arg.pointer<SYSTEMTIME>();
  if (!given) return;
  const wchar_t letter = (format && *format) ? format[0] : L'd';
  const wchar_t* picture = (format && *format) ? format + 1 : L"";
  SYSTEMTIME time = *given;
  if (*picture == L'l') {
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &time, &local)) return;
    time = local;
    ++picture;
  } else if (*picture == L'f') {
    FILETIME utc, local;
    SYSTEMTIME converted;
    if (!SystemTimeToFileTime(&time, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
        !FileTimeToSystemTime(&local, &converted)) {
      return;
    }
    time = converted;
    ++picture;
  }
  const bool has_picture = *picture != L'\0';
  int result = 0;
  switch (letter) {
    case L'd':
      result = GetDateFormatW(LOCALE_USER_DEFAULT, has_picture ? 0 : DATE_SHORTDATE, &time,
                              has_picture ? picture : nullptr, field->scratch, kFieldChars);
      break;
    case L'D':
      result = GetDateFormatW(LOCALE_USER_DEFAULT, has_picture ? 0 : DATE_LONGDATE, &time,
                              has_picture ? picture : nullptr, field->scratch, kFieldChars);
      break;
    case L't':
      result = GetTimeFormatW(LOCALE_USER_DEFAULT, has_picture ? 0 : TIME_NOSECONDS, &time,
                              has_picture ? picture : nullptr, field->scratch, kFieldChars);
      break;
    case L'T':
      result = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, has_picture ? picture : nullptr,
                              field->scratch, kFieldChars);
      break;
    default:
      break;
  }
  if (result <= 0) field->scratch[0] = L'\0';
  field->scratch[kFieldChars - 1] = L'\0';
  field->FromScratch();
}

// The output buffer; every growth goes through the allocator, in bytes.
class Output {
 public:
  Output(wchar_t** buffer, CFormatStringAllocator* allocator) : buffer_(buffer), allocator_(allocator) {}

  bool failed() const { return failed_; }
  int length() const { return static_cast<int>(position_); }

  bool Reserve(size_t chars) {
    if (failed_) return false;
    if (chars <= capacity_) return true;
    void* p = *buffer_;
    if (!allocator_->Grow(&p, chars * sizeof(wchar_t)) || !p) {
      *buffer_ = static_cast<wchar_t*>(p);
      failed_ = true;
      return false;
    }
    *buffer_ = static_cast<wchar_t*>(p);
    capacity_ = chars;
    return true;
  }

  bool PutLiteral(const wchar_t* units, size_t count) {
    if (position_ + count > capacity_ && !Reserve(capacity_ + 4)) return false;
    for (size_t i = 0; i < count; ++i) (*buffer_)[position_++] = units[i];
    return true;
  }

  bool PutField(const wchar_t* text, size_t length, long width) {
    const bool left = width < 0;
    const size_t columns = static_cast<size_t>(left ? -static_cast<long long>(width) : width);
    const size_t amount = columns > length ? columns : length;
    if (position_ + amount >= capacity_ && !Reserve(position_ + amount + 4)) return false;
    const size_t pad = amount - length;
    if (!left) Fill(pad);
    std::memcpy(*buffer_ + position_, text, length * sizeof(wchar_t));
    position_ += length;
    if (left) Fill(pad);
    return true;
  }

  // Terminates and shrinks the buffer to fit.
  bool Finish() {
    if (position_ == capacity_ && !Reserve(capacity_ + 1)) return false;
    (*buffer_)[position_] = L'\0';
    if (capacity_ > position_ + 1) {
      void* p = *buffer_;
      if (!allocator_->Grow(&p, (position_ + 1) * sizeof(wchar_t)) || !p) {
        *buffer_ = static_cast<wchar_t*>(p);
        failed_ = true;
        return false;
      }
      *buffer_ = static_cast<wchar_t*>(p);
      capacity_ = position_ + 1;
    }
    return true;
  }

 private:
  void Fill(size_t count) {
    for (size_t i = 0; i < count; ++i) (*buffer_)[position_++] = L' ';
  }

  wchar_t** buffer_;
  CFormatStringAllocator* allocator_;
  size_t position_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// Formats the placeholder text between the braces (NUL-terminated) and appends it.
bool AppendPlaceholder(Output* out, const wchar_t* spec, const FormatArg* const* args) {
  wchar_t* end = nullptr;
  long index = wcstol(spec, &end, 10);
  if (end == spec) index = 0;
  const wchar_t* p = end;
  long width = 0;
  if (*p == L',') {
    ++p;
    if (!ReadNumberOrArgRef(&p, args, &width)) width = 0;
  }
  if (width > kMaxFieldWidth) width = kMaxFieldWidth;
  if (width < -kMaxFieldWidth) width = -kMaxFieldWidth;
  wchar_t format[kMaxPlaceholderChars];
  const wchar_t* format_ptr = nullptr;
  const wchar_t* colon = wcschr(p, L':');
  if (colon) {
    size_t n = 0;
    for (const wchar_t* f = colon + 1; *f && *f != L'@' && n + 1 < kMaxPlaceholderChars; ++f) format[n++] = *f;
    format[n] = L'\0';
    format_ptr = format;
  }

  const FormatArg& arg = ArgAt(args, index);
  Field field;
  switch (arg.type) {
    case FormatArg::kInt32:
    case FormatArg::kUInt32:
    case FormatArg::kInt64:
    case FormatArg::kUInt64:
      FormatInteger(arg, format_ptr, width, &field);
      break;
    case FormatArg::kDouble:
      FormatDouble(arg, format_ptr, width, args, &field);
      break;
    case FormatArg::kNarrowString:
      FormatNarrowString(arg, format_ptr, args, &field);
      break;
    case FormatArg::kWideString:
      if (const wchar_t* text = arg.pointer<wchar_t>()) {
        field.data = text;
        field.length = static_cast<int>(wcslen(text));
      }
      break;
    case FormatArg::kDateTime:
      FormatDateTime(arg, format_ptr, &field);
      break;
    default:
      break;
  }
  return out->PutField(field.data, static_cast<size_t>(field.length), field.width_applied ? 0 : width);
}

}  // namespace

int FormatCore(wchar_t** buffer, CFormatStringAllocator* allocator, const wchar_t* tmpl,
               int arg_count, const FormatArg* const* args) {
  Output out(buffer, allocator);
  const wchar_t* p = tmpl ? tmpl : L"";
  if (arg_count == 0) {
    for (; *p; ++p) {
      if (!out.PutLiteral(p, 1)) return -1;
    }
  } else {
    while (*p) {
      const wchar_t c = *p;
      if (c == L'{' && p[1] == L'{') {
        if (!out.PutLiteral(p, 1)) return -1;
        p += 2;
      } else if (c == L'}') {
        if (p[1] == L'}' && !out.PutLiteral(p, 1)) return -1;
        p += p[1] == L'}' ? 2 : 1;
      } else if (c == L'{') {
        const wchar_t* close = wcschr(p + 1, L'}');
        if (!close || close - (p + 1) >= kMaxPlaceholderChars) break;  // the output ends here
        wchar_t spec[kMaxPlaceholderChars];
        const size_t n = static_cast<size_t>(close - (p + 1));
        std::memcpy(spec, p + 1, n * sizeof(wchar_t));
        spec[n] = L'\0';
        if (!AppendPlaceholder(&out, spec, args)) return -1;
        p = close + 1;
      } else if (IsHighSurrogate(c) && p[1] != L'\0') {
        if (!out.PutLiteral(p, 2)) return -1;
        p += 2;
      } else {
        if (!out.PutLiteral(p, 1)) return -1;
        ++p;
      }
    }
  }
  if (!out.Finish()) return -1;
  return out.length();
}

namespace {

int CountArgs(const FormatArg* const* table) {
  int count = 0;
  while (count < kFormatArgTableSize && table[count]->type != FormatArg::kNone) ++count;
  return count;
}

}  // namespace

int FormatInto(wchar_t** buffer, CFormatStringAllocator* allocator, const wchar_t* tmpl,
               const FormatArg& a0, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3,
               const FormatArg& a4) {
  const FormatArg* table[kFormatArgTableSize] = {&a0, &a1, &a2, &a3, &a4, &kNoFormatArg,
                                                 &kNoFormatArg, &kNoFormatArg, &kNoFormatArg,
                                                 &kNoFormatArg};
  const int written = FormatCore(buffer, allocator, tmpl, CountArgs(table), table);
  return written < 0 ? 0 : written;
}

std::wstring Format(const wchar_t* tmpl, const FormatArg& a0, const FormatArg& a1,
                    const FormatArg& a2, const FormatArg& a3, const FormatArg& a4) {
  std::wstring out;
  CStdWStringAllocator allocator(&out);
  wchar_t* buffer = nullptr;
  FormatInto(&buffer, &allocator, tmpl, a0, a1, a2, a3, a4);
  return std::wstring(out.c_str());
}

}  // namespace utils
