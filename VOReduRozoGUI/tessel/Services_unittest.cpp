// String bundles, data records, timers, idle callbacks and the crash reporter.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "VOReduRozoGUI/tessel/BugReport.h"
#include "VOReduRozoGUI/tessel/Data.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/tessel/Timer.h"

namespace tessel {
namespace {

// Returns null when the text is not well-formed, and the error is dropped.
std::unique_ptr<XmlNode> ParseText(const std::string& text) {
  std::wstring error;
  return ParseXml(text.data(), text.size(), &error);
}

// Clears first because the bundle is process-wide and other tests may have loaded keys.
TEST(StringBundleTest, LoadsKeysAndRefusesABadBundleWhole) {
  WNStringBundle::Clear();
  std::wstring error;
  ASSERT_TRUE(WNStringBundle::Load(*ParseText("<strings><s k='p:A'>a</s><s k='p:B'></s></strings>"), &error));
  EXPECT_EQ(L"a", WNStringBundle::LoadStringW(L"p:A"));
  EXPECT_TRUE(WNStringBundle::Has(L"p:B"));
  EXPECT_EQ(L"", WNStringBundle::LoadStringW(L"p:Missing"));
  // The p:C bundle is refused for its repeated key and the p:D bundle for a non-<s> entry, and the
  // checks below show neither bundle added anything.
  EXPECT_FALSE(WNStringBundle::Load(*ParseText("<strings><s k='p:C'>c</s><s k='p:C'>d</s></strings>"), &error));
  EXPECT_FALSE(WNStringBundle::Load(*ParseText("<strings><s k='p:D'>d</s><t k='x'/></strings>"), &error));
  EXPECT_FALSE(WNStringBundle::Load(*ParseText("<strings><s>no key</s></strings>"), &error));
  EXPECT_FALSE(WNStringBundle::Load(*ParseText("<layout/>"), &error));
  EXPECT_FALSE(WNStringBundle::Has(L"p:C"));
  // p:D came before the bad <t> entry, so this proves Load checks every entry before keeping any.
  EXPECT_FALSE(WNStringBundle::Has(L"p:D")) << "nothing of a refused bundle is kept";
  ASSERT_TRUE(WNStringBundle::Load(*ParseText("<strings><s k='p:A'>replaced</s></strings>"), &error));
  EXPECT_EQ(L"replaced", WNStringBundle::LoadStringW(L"p:A"));
  // p:A was replaced rather than added twice, and the keys come back sorted.
  EXPECT_EQ((std::vector<std::wstring>{L"p:A", L"p:B"}), WNStringBundle::Keys());
  WNStringBundle::Clear();
}

TEST(StringBundleTest, ValuesFillPlaceholdersAndAreNeverReadAsFormats) {
  const struct {
    const wchar_t* text;
    std::vector<std::wstring> values;
    const wchar_t* expected;
    int placeholders;
  } cases[] = {
      {L"\u5728 %s \u91CD\u5EFA", {L"D:\\%s%n%d\\Lumo"}, L"\u5728 D:\\%s%n%d\\Lumo \u91CD\u5EFA", 1},
      {L"\u5269\u4F59 %s\uFF0C\u6587\u4EF6 %s", {L"1.00MB", L"2.00GB"}, L"\u5269\u4F59 1.00MB\uFF0C\u6587\u4EF6 2.00GB", 2},
      {L"100%% %s", {L"x"}, L"100% x", 1},
      {L"%d stays, %s", {L"v"}, L"%d stays, v", 1},
      {L"%s and %s", {L"only"}, L"only and ", 2},
      {L"none", {L"unused"}, L"none", 0},
      {L"trailing %", {}, L"trailing %", 0},
  };
  // Checks that each case's filled text matches and that its placeholder count agrees, for example
  // "100%% %s" with one value gives "100% x" and counts 1.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, WNStringBundle::Format(c.text, c.values));
    EXPECT_EQ(c.placeholders, WNStringBundle::CountPlaceholders(c.text));
  }
}

// The test expects a name to hold an int or a text, never both, so setting one kind replaces the
// other.
TEST(DataTest, ANameHoldsOneValueOfEitherKind) {
  Ref<CWNData> data = Data::CreateWNData();
  data->SetInt(L"ID", -1);
  int64_t number = 0;
  std::wstring text = L"untouched";
  EXPECT_TRUE(data->GetInt(L"ID", &number));
  EXPECT_EQ(-1, number);
  // A read of the wrong kind fails and leaves the output untouched.
  EXPECT_FALSE(data->GetString(L"ID", &text));
  EXPECT_EQ(L"untouched", text);
  data->SetString(L"ID", L"seven");
  EXPECT_FALSE(data->GetInt(L"ID", &number));
  EXPECT_TRUE(data->GetString(L"ID", &text));
  EXPECT_EQ(L"seven", text);
  // The test expects name look-up to be case-sensitive.
  EXPECT_FALSE(data->Has(L"id"));
}

class CountingTimer : public ITimerCallback {
 public:
  void OnTimer(UINT id) override {
    ++ticks;
    last_id = id;
    // Erases its own timer from inside OnTimer once stop_after ticks are reached; a stop_after of
    // 0 never erases.
    if (stop_after && ticks >= stop_after) WNTimer::EraseTimerCallback(this, id);
  }
  int ticks = 0;
  UINT last_id = 0;
  int stop_after = 0;
};

// Dispatches messages until done() holds; false when timeout_ms passes first.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
    if (GetTickCount() - start > timeout_ms) return false;
    // Sleeps up to 10 ms or until input arrives, so the loop does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

TEST(TimerTest, TimersTickPerCallbackAndIdUntilErased) {
  CountingTimer first, second;
  first.stop_after = 3;
  ASSERT_TRUE(WNTimer::SetTimerCallback(&first, 102, 10));
  // The same id with a different callback is a separate key, so two timers run.
  ASSERT_TRUE(WNTimer::SetTimerCallback(&second, 102, 10));
  EXPECT_EQ(2u, WNTimer::ActiveTimerCount());
  EXPECT_TRUE(PumpUntil([&] { return first.ticks >= 3 && second.ticks >= 3; }, 5000));
  EXPECT_EQ(102u, first.last_id);
  EXPECT_EQ(1u, WNTimer::ActiveTimerCount()) << "the first erased itself inside its tick";
  EXPECT_TRUE(WNTimer::EraseTimerCallback(&second, 102));
  EXPECT_FALSE(WNTimer::EraseTimerCallback(&second, 102));
  const int ticks = first.ticks + second.ticks;
  // Pumps 60 ms with no stop condition, so any tick from an erased timer would show in the sum.
  PumpUntil([] { return false; }, 60);
  EXPECT_EQ(ticks, first.ticks + second.ticks);
  EXPECT_FALSE(WNTimer::SetTimerCallback(nullptr, 1, 10));
  WNTimer::SetTimerCallback(&second, 1, 1000);
  WNTimer::SetTimerCallback(&second, 2, 1000);
  // Both ids of second are stopped by one call.
  WNTimer::EraseAllTimerCallbacks(&second);
  EXPECT_EQ(0u, WNTimer::ActiveTimerCount());
}

class RecordingIdle : public IIdleCallback {
 public:
  explicit RecordingIdle(std::vector<int>* log, int tag, IIdleCallback* remove = nullptr)
      : log_(log), tag_(tag), remove_(remove) {}
  void OnIdle(int reason) override {
    log_->push_back(tag_ * 10 + reason);
    // Removes another callback from inside OnIdle, testing the snapshot walk.
    if (remove_) Window::DelIdleCallback(remove_);
  }

 private:
  std::vector<int>* log_;
  int tag_;
  IIdleCallback* remove_;
};

TEST(IdleTest, CallbacksRunInOrderAndMayRemoveEachOther) {
  std::vector<int> log;
  RecordingIdle third(&log, 3);
  RecordingIdle first(&log, 1, &third);
  RecordingIdle second(&log, 2);
  EXPECT_EQ(0, Window::AddIdleCallback(&first));
  EXPECT_EQ(0, Window::AddIdleCallback(&second));
  EXPECT_EQ(0, Window::AddIdleCallback(&third));
  // Adding the same callback again returns 2, and null returns 1.
  EXPECT_EQ(2, Window::AddIdleCallback(&first));
  EXPECT_EQ(1, Window::AddIdleCallback(nullptr));
  // Each entry is tag*10 + reason, so 11 and 21 mean first and second ran with reason 1.
  Window::RunIdleCallbacks(1);
  EXPECT_EQ((std::vector<int>{11, 21}), log) << "the third was removed before its turn";
  // third was already removed by first, so removing it again returns 1.
  EXPECT_EQ(1, Window::DelIdleCallback(&third));
  EXPECT_EQ(0, Window::DelIdleCallback(&first));
  EXPECT_EQ(0, Window::DelIdleCallback(&second));
}

LONG WINAPI OtherFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// Crashes a separate process so the test process survives; CrashOnPurpose.exe is given the report
// folder.
TEST(BugReportTest, ACrashWritesAMinidumpIntoTheReportFolder) {
  ScopedTempDir temp;
  const std::wstring folder = temp.Child(L"BugReport");
  // Waits up to 300000 ms for the child.
  const int code =
      RunProcessAndWait(L"\"" + TestProgramFolder() + L"\\CrashOnPurpose.exe\" \"" + folder + L"\"", 300000);
  EXPECT_EQ(3, code) << "the child ends right after the reporter's filter ran";
  WIN32_FIND_DATAW found = {};
  // The test expects the dump's name to start with the product name passed to the reporter.
  HANDLE search = FindFirstFileW((folder + L"\\Halvix_*.dmp").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search) << "no dump";
  FindClose(search);
  const std::string dump = ScopedTempDir::ReadText(folder + L"\\" + found.cFileName);
  ASSERT_GT(dump.size(), 32u);
  EXPECT_EQ("MDMP", dump.substr(0, 4)) << "a minidump's signature";
}

TEST(BugReportTest, ValidationPutsTheReportersFilterBack) {
  WNBugReport::InitBugReport(L"Halvix", L"Lumo", L"C:\\Lumo.exe", L"Lumo.exe", 1, 0, 0, 1, 1, 2052, 0, 0xFFFFFFFF);
  WNBugReport::SetBugReportUin(10000, L"");
  // SetUnhandledExceptionFilter returns the filter it replaces, so this checks InitBugReport
  // installed the reporter's filter.
  EXPECT_EQ(WNBugReport::ReporterFilter(), SetUnhandledExceptionFilter(OtherFilter));
  WNBugReport::ValidateBugReport();
  // Passing null returns the filter ValidateBugReport restored, and leaves no filter installed
  // afterwards.
  LPTOP_LEVEL_EXCEPTION_FILTER now = SetUnhandledExceptionFilter(nullptr);
  EXPECT_EQ(WNBugReport::ReporterFilter(), now);
  const WNBugReport::BugReportInfo info = WNBugReport::GetBugReportInfo();
  EXPECT_EQ(L"Halvix", info.product);
  EXPECT_EQ(2052u, info.language);
  EXPECT_EQ(10000u, info.uin);
}

}  // namespace
}  // namespace tessel
