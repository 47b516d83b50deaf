#include "Util/StringFormat.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using utils::Format;
using utils::FormatArg;
using utils::kNoFormatArg;

struct FormatCase {
  const wchar_t* tmpl;
  std::vector<FormatArg> args;
  std::wstring expected;
};

std::wstring FormatWith(const wchar_t* tmpl, const std::vector<FormatArg>& args) {
  const FormatArg* a[5];
  for (size_t i = 0; i < 5; ++i) a[i] = i < args.size() ? &args[i] : &kNoFormatArg;
  return Format(tmpl, *a[0], *a[1], *a[2], *a[3], *a[4]);
}

// Sets the user's number and currency formats to fixed values while it lives (each test program
// has a Wine prefix of its own, so nothing else sees them) and restores the earlier ones.
class ScopedUserFormats {
 public:
  struct Value {
    LCTYPE type;
    const wchar_t* text;
  };
  explicit ScopedUserFormats(const std::vector<Value>& values) {
    for (const Value& v : values) {
      wchar_t old[128] = {};
      GetLocaleInfoW(LOCALE_USER_DEFAULT, v.type, old, 128);
      saved_.push_back({v.type, old});
      if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, v.type, v.text)) refused_.push_back(v.type);
    }
  }
  ~ScopedUserFormats() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      SetLocaleInfoW(LOCALE_USER_DEFAULT, it->first, it->second.c_str());
    }
  }
  // The kinds the system would not set.
  const std::vector<LCTYPE>& refused() const { return refused_; }

 private:
  std::vector<std::pair<LCTYPE, std::wstring>> saved_;
  std::vector<LCTYPE> refused_;
};

// The formats of English (United States), whatever the machine's own are.
const std::vector<ScopedUserFormats::Value> kUnitedStatesFormats = {
    {LOCALE_SDECIMAL, L"."},       {LOCALE_STHOUSAND, L","},       {LOCALE_SGROUPING, L"3;0"},
    {LOCALE_ILZERO, L"1"},         {LOCALE_INEGNUMBER, L"1"},      {LOCALE_IDIGITS, L"2"},
    {LOCALE_SCURRENCY, L"$"},      {LOCALE_ICURRDIGITS, L"2"},     {LOCALE_ICURRENCY, L"0"},
    {LOCALE_INEGCURR, L"0"},       {LOCALE_SMONDECIMALSEP, L"."},  {LOCALE_SMONTHOUSANDSEP, L","},
    {LOCALE_SMONGROUPING, L"3;0"},
};

std::wstring ByteSize(LONGLONG n) {
  wchar_t out[256] = {};
  StrFormatByteSizeW(n, out, 256);
  return out;
}

std::wstring KBSize(LONGLONG n) {
  wchar_t out[256] = {};
  StrFormatKBSizeW(n, out, 256);
  return out;
}

std::wstring Interval(DWORD ms, int digits) {
  wchar_t out[256] = {};
  StrFromTimeIntervalW(out, 256, ms, digits);
  return out;
}

std::wstring Date(const SYSTEMTIME& t, DWORD flags, const wchar_t* picture = nullptr) {
  wchar_t out[256] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 256);
  return out;
}

std::wstring Time(const SYSTEMTIME& t, DWORD flags, const wchar_t* picture = nullptr) {
  wchar_t out[256] = {};
  GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 256);
  return out;
}

const SYSTEMTIME kNoon = {2024, 3, 5, 14, 12, 34, 56, 789};  // Thu 14 Mar 2024 12:34:56.789
const SYSTEMTIME kLateUtc = {2024, 12, 2, 31, 23, 30, 0, 0};  // the local date may differ

SYSTEMTIME UtcToLocal(const SYSTEMTIME& utc) {
  SYSTEMTIME local = {};
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  return local;
}

SYSTEMTIME UtcToLocalByBias(const SYSTEMTIME& utc) {
  FILETIME ft, local_ft;
  SYSTEMTIME local = {};
  SystemTimeToFileTime(&utc, &ft);
  FileTimeToLocalFileTime(&ft, &local_ft);
  FileTimeToSystemTime(&local_ft, &local);
  return local;
}

const wchar_t kGrinning[] = {0xD83D, 0xDE00, 0};  // one character outside the BMP

TEST(StringFormatTest, TemplatesExpandAsExpected) {
  ScopedUserFormats formats(kUnitedStatesFormats);
  ASSERT_TRUE(formats.refused().empty());
  const FormatArg two(2);
  const std::vector<FormatCase> cases = {
      // No arguments: the template comes back as written.
      {L"{0} {{x}} }", {}, L"{0} {{x}} }"},
      // Escapes and stray braces.
      {L"{{0}}", {1}, L"{0}"},
      {L"a}b", {1}, L"ab"},
      {L"x{0", {1}, L"x"},
      {L"a{0}b{0", {7}, L"a7b"},
      // Missing and out-of-range arguments give empty (padded) fields.
      {L"[{3}]", {1, 2}, L"[]"},
      {L"[{3,4}]", {1, 2}, L"[    ]"},
      {L"[{10}]", {1}, L"[]"},
      {L"[{-1}]", {1}, L"[]"},
      {L"[{99999999999999999999}]", {1}, L"[]"},
      {L"[{}]", {L"z"}, L"[z]"},  // no digits: index 0
      // Widths.
      {L"[{0,5}]", {L"ab"}, L"[   ab]"},
      {L"[{0,-5}]", {L"ab"}, L"[ab   ]"},
      {L"[{0,3}]", {12345}, L"[12345]"},
      {L"[{0,-6}]", {42}, L"[42    ]"},
      {L"[{0,*1}]", {L"ab", 4}, L"[  ab]"},
      {L"[{0,*1}]", {L"ab", -4}, L"[ab  ]"},
      {L"[{0,*12}]", {L"ab", 4}, L"[ab]"},  // width index out of range: no width
      // Integers.
      {L"{0}", {-5}, L"-5"},
      {L"{0}", {4000000000u}, L"4000000000"},
      {L"{0}", {-1234567890123LL}, L"-1234567890123"},
      {L"{0}", {18446744073709551615ULL}, L"18446744073709551615"},
      {L"{0:d+}", {5}, L"+5"},
      {L"{0:x}", {255}, L"ff"},
      {L"{0:X}", {0xABCDEF12u}, L"ABCDEF12"},
      {L"{0,8:x0}", {255}, L"000000ff"},
      {L"{0:x0}", {255}, L"ff"},
      {L"{0,6:d+0}", {5}, L"+00005"},
      {L"{0:X}", {0x123456789ABCULL}, L"123456789ABC"},
      {L"{0:c}", {0x41}, L"A"},
      {L"{0:q}", {5}, L""},
      {L"[{0,3:q}]", {5}, L"[   ]"},
      // Doubles.
      {L"{0}", {1.5}, L"1.500000"},
      {L"{0:f2}", {3.14159}, L"3.14"},
      {L"{0:f*1}", {3.14159, 3}, L"3.142"},
      {L"{0,8:f2}", {3.14159}, L"    3.14"},
      {L"{0:e2}", {12345.0}, L"1.23e+004"},
      {L"{0:g}", {0.5}, L"0.5"},
      {L"{0:z}", {0.5}, L""},
      // Strings.
      {L"{0}", {L"wide"}, L"wide"},
      {L"{0}", {"narrow"}, L"narrow"},
      {L"{0:65001}", {"\xE4\xB8\xAD\xE6\x96\x87"}, L"\x4E2D\x6587"},
      {L"[{0,4:65001}]", {"\xE4\xB8\xAD"}, L"[   \x4E2D]"},
      {L"{0:*1}", {"\xE4\xB8\xAD", 65001}, L"\x4E2D"},
      {L"[{0}]", {static_cast<const wchar_t*>(nullptr)}, L"[]"},
      {L"[{0}]", {static_cast<const char*>(nullptr)}, L"[]"},
      {L"[{0}]", {static_cast<const SYSTEMTIME*>(nullptr)}, L"[]"},
      // Placeholder text after "@" is ignored; surrogate pairs pass whole.
      {L"{0:x@comment}", {255}, L"ff"},
      {kGrinning, {1}, kGrinning},
      // IPC address and log templates.
      {L"/{0}/{1}/{2}", {1, 0, 0}, L"/1/0/0"},
      {L"SendIpcMessage Begin, MSGID:{0}, TARGET:{1}", {10001, L"/1/0/0"},
       L"SendIpcMessage Begin, MSGID:10001, TARGET:/1/0/0"},
      // Arguments after an empty one are not counted: the template is copied.
      {L"{0}{1}", {kNoFormatArg, two}, L"{0}{1}"},
      // Locale-dependent forms.
      {L"{0:n}", {1234567}, L"1,234,567"},
      {L"{0:n}", {-1234567890123LL}, L"-1,234,567,890,123"},
      {L"{0:n}", {1234.5}, L"1,234.50"},  // the locale's own fraction digits
      {L"{0:n2}", {1234.5}, L"1,234.50"},
      {L"{0:n0}", {1234.5}, L"1,235"},
      {L"{0:$}", {1234.5}, L"$1,234.50"},
      {L"{0:$}", {-2.25}, L"($2.25)"},
      {L"{0:f}", {1536}, ByteSize(1536)},
      {L"{0:f}", {3000000000u}, ByteSize(3000000000LL)},
      {L"{0:k}", {3000000000u}, KBSize(3000000000LL)},
      {L"{0:k}", {5000000000LL}, KBSize(5000000000LL)},
      {L"{0:t}", {5000}, Interval(5000, 6)},
      {L"{0:t3}", {123456}, Interval(123456, 3)},
      {L"{0}", {&kNoon}, Date(kNoon, DATE_SHORTDATE)},
      {L"{0:D}", {&kNoon}, Date(kNoon, DATE_LONGDATE)},
      {L"{0:t}", {&kNoon}, Time(kNoon, TIME_NOSECONDS)},
      {L"{0:T}", {&kNoon}, Time(kNoon, 0)},
      {L"{0:dyyyy-MM-dd}", {&kNoon}, L"2024-03-14"},
      {L"{0:THH:mm:ss}", {&kNoon}, L"12:34:56"},
      {L"{0:dl}", {&kLateUtc}, Date(UtcToLocal(kLateUtc), DATE_SHORTDATE)},
      {L"{0:tfHH:mm}", {&kLateUtc}, Time(UtcToLocalByBias(kLateUtc), 0, L"HH:mm")},
      {L"{0:x}", {&kNoon}, L""},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(c.expected, FormatWith(c.tmpl, c.args)) << "template " << c.tmpl;
  }
}

TEST(StringFormatTest, WidthsAreBounded) {
  // A printf field never exceeds its 255-character scratch buffer.
  EXPECT_EQ(std::wstring(252, L' ') + L"123", Format(L"{0,300}", 123));
  EXPECT_EQ(std::wstring(255, L' '), Format(L"{0,300:q}", 1).substr(0, 255));
  // Extreme widths, written or taken from an argument, are clamped instead of allocating.
  EXPECT_EQ(4096u, Format(L"{0,2000000000}", L"x").size());
  EXPECT_EQ(4096u, Format(L"{0,-2147483648}", L"x").size());
  EXPECT_EQ(4096u, Format(L"{0,*1}", L"x", 0x7FFFFFFF).size());
}

TEST(StringFormatTest, LongTextsAndTemplatesAreNotCut) {
  const std::wstring long_text(1000, L'w');
  EXPECT_EQ(L"<" + long_text + L">", Format(L"<{0}>", long_text));
  const std::string long_narrow(600, 'n');
  EXPECT_EQ(std::wstring(600, L'n'), Format(L"{0}", long_narrow.c_str()));
  // A placeholder of 256 characters or more ends the output there.
  const std::wstring huge = L"ok{0" + std::wstring(300, L' ') + L"}tail";
  EXPECT_EQ(L"ok", Format(huge.c_str(), 1));
}

TEST(StringFormatTest, LoneHighSurrogateAtTheEndIsNotReadPast) {
  // The template is followed in memory by more text that must not leak into the output.
  const wchar_t buffer[] = {L'a', 0xD83D, 0, L'z', L'z', 0};
  EXPECT_EQ(std::wstring(L"a\xD83D"), Format(buffer, 1));
}

// Refuses the n-th growth, so every refusal point of the engine is reached.
class RefusingAllocator : public utils::CFormatStringAllocator {
 public:
  explicit RefusingAllocator(int allowed) : allowed_(allowed) {}
  bool Grow(void** buffer, size_t bytes) override {
    if (allowed_-- <= 0) {
      std::free(*buffer);
      *buffer = nullptr;
      return false;
    }
    return CFormatStringAllocator::Grow(buffer, bytes);
  }

 private:
  int allowed_;
};

TEST(StringFormatTest, AllocatorRefusalIsReportedAtEveryStep) {
  const wchar_t* tmpl = L"value {0,10} and {1} end";
  // Refuse the first, second, ... growth until the allocator is no longer reached: each
  // refusal (literal growth, field growth, terminator, final shrink) must report failure.
  int allowed = 0;
  for (;; ++allowed) {
    ASSERT_LT(allowed, 100);
    RefusingAllocator allocator(allowed);
    wchar_t* buffer = nullptr;
    const int n = utils::FormatInto(&buffer, &allocator, tmpl, 42, L"text");
    if (n != 0) {
      EXPECT_EQ(std::wstring(L"value         42 and text end"), std::wstring(buffer));
      EXPECT_EQ(29, n);
      std::free(buffer);
      break;
    }
    EXPECT_EQ(nullptr, buffer) << allowed;
  }
  EXPECT_GE(allowed, 3);  // the template needs several growths and a shrink
}

TEST(StringFormatHelpersTest, SafeVsnwprintfCutsAndTerminates) {
  wchar_t buf[6];
  wmemset(buf, L'#', 6);
  EXPECT_EQ(5, utils::SafeSnwprintf(buf, 6, L"%s", L"abcdefgh"));
  EXPECT_EQ(std::wstring(L"abcde"), buf);
  EXPECT_EQ(5, utils::SafeSnwprintf(buf, 6, L"%s", L"abcde"));
  EXPECT_EQ(std::wstring(L"abcde"), buf);
  EXPECT_EQ(2, utils::SafeSnwprintf(buf, 6, L"%I64d", -7LL));
  EXPECT_EQ(std::wstring(L"-7"), buf);
  EXPECT_EQ(0, utils::SafeSnwprintf(buf, 0, L"%s", L"x"));
  EXPECT_EQ(0, utils::SafeSnwprintf(buf, 1, L"%s", L"x"));
  EXPECT_EQ(L'\0', buf[0]);
}

TEST(StringFormatHelpersTest, CopyWideTruncatedNeverSplitsASurrogatePair) {
  const wchar_t text[] = {L'a', L'b', 0xD83D, 0xDE00, L'c', 0};
  struct {
    int n;
    std::wstring expected;
  } cases[] = {
      {1, L""}, {2, L"a"}, {3, L"ab"}, {4, L"ab"}, {5, std::wstring(text, 4)}, {10, text},
  };
  for (const auto& c : cases) {
    wchar_t out[10];
    wmemset(out, L'#', 10);
    EXPECT_EQ(static_cast<int>(c.expected.size()), utils::CopyWideTruncated(out, text, c.n)) << c.n;
    EXPECT_EQ(c.expected, std::wstring(out)) << c.n;
  }
  wchar_t untouched = L'#';
  EXPECT_EQ(0, utils::CopyWideTruncated(&untouched, text, 0));
  EXPECT_EQ(L'#', untouched);
}

TEST(StringFormatHelpersTest, MultiByteToWideBufferMeasuresKeepsWhatFitsAndTerminates) {
  const char* utf8 = "\xE4\xB8\xAD\xE6\x96\x87xy";  // 4 characters
  EXPECT_EQ(4, utils::MultiByteToWideBuffer(nullptr, CP_UTF8, utf8, 0));
  wchar_t out[8];
  wmemset(out, L'#', 8);
  EXPECT_EQ(4, utils::MultiByteToWideBuffer(out, CP_UTF8, utf8, 8));
  EXPECT_EQ(std::wstring(L"\x4E2D\x6587xy"), out);
  wmemset(out, L'#', 8);
  EXPECT_EQ(2, utils::MultiByteToWideBuffer(out, CP_UTF8, utf8, 3));
  EXPECT_EQ(std::wstring(L"\x4E2D\x6587"), out);
  EXPECT_EQ(0, utils::MultiByteToWideBuffer(out, CP_UTF8, nullptr, 8));
  EXPECT_EQ(L'\0', out[0]);
  EXPECT_EQ(0, utils::MultiByteToWideBuffer(out, 12345, "abc", 8));  // no such code page
  EXPECT_EQ(L'\0', out[0]);
}

TEST(StringFormatHelpersTest, NumbersFollowTheUsersFormats) {
  const struct {
    const wchar_t* decimal;
    const wchar_t* thousand;
    const wchar_t* grouping;
    const wchar_t* leading_zero;
    const wchar_t* negative_order;
    UINT expected_grouping;
    const wchar_t* expected_integer;   // {0:n} of -1234567
    const wchar_t* expected_fraction;  // {0:n2} of 0.5
  } cases[] = {
      {L".", L",", L"3;0", L"1", L"1", 3, L"-1,234,567", L"0.50"},
      {L",", L".", L"3;2;0", L"0", L"0", 32, L"(12.34.567)", L",50"},  // Indian grouping
      {L",", L"\x00A0", L"3;0", L"1", L"2", 3, L"- 1\x00A0" L"234\x00A0" L"567", L"0,50"},
  };
  for (const auto& c : cases) {
    ScopedUserFormats formats({{LOCALE_SDECIMAL, c.decimal},
                               {LOCALE_STHOUSAND, c.thousand},
                               {LOCALE_SGROUPING, c.grouping},
                               {LOCALE_ILZERO, c.leading_zero},
                               {LOCALE_INEGNUMBER, c.negative_order}});
    ASSERT_TRUE(formats.refused().empty());
    utils::UserNumberFormat fmt;
    utils::GetUserNumberFormat(3, &fmt);
    EXPECT_EQ(3u, fmt.format.NumDigits) << c.grouping;
    EXPECT_EQ(c.expected_grouping, fmt.format.Grouping) << c.grouping;
    EXPECT_EQ(std::wstring(c.decimal), fmt.format.lpDecimalSep) << c.grouping;
    EXPECT_EQ(std::wstring(c.thousand), fmt.format.lpThousandSep) << c.grouping;
    EXPECT_EQ(c.expected_integer, Format(L"{0:n}", -1234567)) << c.grouping;
    EXPECT_EQ(c.expected_fraction, Format(L"{0:n2}", 0.5)) << c.grouping;
  }
}

}  // namespace
