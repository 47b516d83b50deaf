#include "Util/CoreLog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Util/LogRing.h"
#include "Util/LogRingHost.h"
#include "Util/Settings.h"
#include "Util/testing/ScopedTestSettings.h"

namespace {

using core_log::CLogRingHost;
using core_log::LogRingReader;
using core_log::LogSetup;
using core_log::ScopedLogCapture;

// Objects of this test's own, so test programs running side by side and a developer's log
// viewer never meet.
std::wstring UniqueName(const wchar_t* what) {
  static std::atomic<int> counter{0};
  return std::wstring(L"Local\\LumoLogTest-") + what + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

// What follows "(thread) hh:mm:ss.mmm " in a line.
std::string AfterTime(const std::string& line) {
  const size_t at = line.find(") ");
  return at == std::string::npos || line.size() < at + 15 ? std::string() : line.substr(at + 15);
}

// Text after "module_file: " of a line.
std::string TextOf(const std::string& line) {
  const size_t at = line.find(": ");
  return at == std::string::npos ? std::string() : line.substr(at + 2);
}

class CoreLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapping_ = UniqueName(L"ring");
    event_ = UniqueName(L"wrap");
  }
  void TearDown() override {
    host_.Close();
    core_log::Initialize(LogSetup());  // back to the well-known names
  }
  // A viewer's ring, and logging pointed at it.
  void StartViewer(uint32_t capacity = 1 << 16, const std::string& filter = "*_*") {
    ASSERT_TRUE(host_.Create(mapping_, event_, capacity, filter));
    PointLoggingAtTestObjects();
  }
  void PointLoggingAtTestObjects(const std::wstring& window_name = L"") {
    LogSetup setup;
    setup.viewer_window_name = window_name;
    setup.ring_mapping_name = mapping_;
    setup.ring_event_name = event_;
    core_log::Initialize(setup);
  }
  std::vector<std::string> ReadRing(const settings::Key128& key = settings::kDefaultLogKey) {
    LogRingReader reader(key.data());
    std::vector<std::string> lines;
    reader.Read(host_.view(), host_.view_size(), false, &lines);
    return lines;
  }

  ScopedTestSettings settings_;
  CLogRingHost host_;
  std::wstring mapping_, event_;
};

TEST_F(CoreLogTest, LinesCarryThreadTimeModuleAndFile) {
  StartViewer();
  EXPECT_GT(LogPrintfA(core_log::kLogModuleLumo, "C:\\src\\Engine\\SyncTask.cpp", "started %d\r\n", 5), 0);
  EXPECT_GT(LogPrintfW("D:\\build\\Util\\Config.cpp", 999, L"wide %d", 6), 0);

  const std::vector<std::string> lines = ReadRing();
  ASSERT_EQ(2u, lines.size());
  int thread = 0, hour = -1, minute = -1, second = -1, milli = -1, used = 0;
  ASSERT_EQ(5, sscanf(lines[0].c_str(), "(%d) %2d:%2d:%2d.%3d %n", &thread, &hour, &minute, &second, &milli, &used));
  EXPECT_EQ(static_cast<int>(GetCurrentThreadId()), thread);
  EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 62 && milli >= 0 &&
              milli < 1000);
  // Two digits each, three for the milliseconds.
  EXPECT_EQ(static_cast<int>(lines[0].find(") ")) + 15, used);
  EXPECT_EQ("Lumo_SyncTask: started 5\r\n", AfterTime(lines[0]));
  EXPECT_EQ("Unknown_Config: wide 6", AfterTime(lines[1]));
}

TEST_F(CoreLogTest, FormatsFollowTheMicrosoftDialect) {
  ScopedLogCapture capture;
  LogPrintfW(__FILE__, 24, L"%s|%S|%ws|%hs|%I64d|%I64u|%c", L"wide", "narrow", L"ws", "hs", -9000000000LL,
             18000000000ULL, L'w');
  LogPrintfA(24, __FILE__, "%s|%S|%I64d|%c", "narrow", L"wide", 1234567890123LL, 'n');
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("wide|narrow|ws|hs|-9000000000|18000000000|w", TextOf(lines[0]));
  EXPECT_EQ("narrow|wide|1234567890123|n", TextOf(lines[1]));
  EXPECT_NE(std::string::npos, lines[0].find(" Lumo_CoreLog_unittest: "));
}

// Chinese text keeps its characters whatever the ANSI code page (a Western one made each "?").
TEST_F(CoreLogTest, WideTextIsLoggedAsUtf8) {
  ScopedLogCapture capture;
  LogPrintfW(__FILE__, 24, L"Exit:%s!", L"消息循环线程");
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Exit:\xE6\xB6\x88\xE6\x81\xAF\xE5\xBE\xAA\xE7\x8E\xAF\xE7\xBA\xBF\xE7\xA8\x8B!", TextOf(lines[0]));
}

TEST_F(CoreLogTest, LongTextIsCutTo1023Characters) {
  StartViewer();
  ScopedLogCapture capture;
  const std::wstring wide(1100, L'w');
  const std::string narrow(1100, 'n');
  LogPrintfW(__FILE__, 24, L"%s", wide.c_str());
  LogPrintfA(24, __FILE__, "%s", narrow.c_str());
  LogPrintfA(24, __FILE__, "%s", narrow.substr(0, 1023).c_str());  // exactly fits
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(std::string(1023, 'w'), TextOf(lines[0]));
  EXPECT_EQ(std::string(1023, 'n'), TextOf(lines[1]));
  EXPECT_EQ(std::string(1023, 'n'), TextOf(lines[2]));
  EXPECT_EQ(lines, ReadRing());  // the ring holds the same lines
}

TEST_F(CoreLogTest, RecordsAreEncipheredWithTheLogKeySetting) {
  settings::Key128 key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x80 + i);
  ASSERT_TRUE(settings_.SetBinary(settings::Scope::kProduct, L"LogKey", key.data(), key.size()));
  StartViewer();
  LogPrintfA(24, __FILE__, "under the configured key");

  const std::string raw(reinterpret_cast<char*>(host_.view() + core_log::kRingRecordsOffset), 64);
  EXPECT_EQ(std::string::npos, raw.find("configured")) << "records are not plain text";
  const std::vector<std::string> lines = ReadRing(key);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("under the configured key", TextOf(lines[0]));
}

TEST_F(CoreLogTest, WithoutAViewerNothingIsWrittenAndNothingFails) {
  PointLoggingAtTestObjects();  // no ring exists under these names
  ScopedLogCapture capture;
  EXPECT_EQ(0, LogPrintfA(24, __FILE__, "nobody listens"));
  EXPECT_EQ(0, LogPrintfW(__FILE__, 24, L"nobody listens"));
  EXPECT_EQ(0, LogPrintfA(24, __FILE__, nullptr));
  EXPECT_EQ(0, LogPrintfW(nullptr, 24, nullptr));
  EXPECT_EQ(2u, capture.lines().size());  // a capture still sees them
}

// A writer keeps the ring mapped between lines and looks for the viewer only now and then.
TEST_F(CoreLogTest, AViewerThatStartsLaterIsPickedUpAndOneThatStopsIsLetGo) {
  PointLoggingAtTestObjects();
  EXPECT_EQ(0, LogPrintfA(24, __FILE__, "before the viewer"));
  ASSERT_TRUE(host_.Create(mapping_, event_, 1 << 16, "*_*"));
  const ULONGLONG deadline = GetTickCount64() + 10000;
  int line = 0;
  while (LogPrintfA(24, __FILE__, "line %d", line) == 0 && GetTickCount64() < deadline) {
    ++line;
    Sleep(10);
  }
  const std::vector<std::string> lines = ReadRing();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("line " + std::to_string(line), TextOf(lines[0]));

  host_.Close();
  // Once the writer has looked again, nothing keeps the stopped viewer's section.
  HANDLE section = nullptr;
  do {
    if (section) CloseHandle(section);
    LogPrintfA(24, __FILE__, "after the viewer");
    section = OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_.c_str());
  } while (section && GetTickCount64() < deadline && (Sleep(10), true));
  EXPECT_EQ(nullptr, section);
  if (section) CloseHandle(section);
}

TEST_F(CoreLogTest, ANewViewerTakesOverTheRingAWriterStillHolds) {
  StartViewer();
  ASSERT_GT(LogPrintfA(24, __FILE__, "to the first viewer"), 0);
  CLogRingHost second;
  EXPECT_FALSE(second.Create(mapping_, event_, 1 << 16, "*_*")) << "the first viewer still runs";
  host_.Close();
  ASSERT_TRUE(host_.Create(mapping_, event_, 1 << 16, "*_*"));
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (LogPrintfA(24, __FILE__, "to the second viewer") == 0 && GetTickCount64() < deadline) Sleep(10);
  const std::vector<std::string> lines = ReadRing();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ("to the second viewer", TextOf(line));
}

TEST_F(CoreLogTest, AClosedOrFilteringViewerGetsNothing) {
  StartViewer(1 << 16, "*_config");
  EXPECT_EQ(0, LogPrintfA(24, "C:\\src\\Other.cpp", "filtered out"));
  EXPECT_GT(LogPrintfA(24, "C:\\src\\CONFIG.cpp", "passes"), 0);
  host_.SetClosed(true);
  EXPECT_EQ(0, LogPrintfA(24, "C:\\src\\Config.cpp", "closed"));
  const std::vector<std::string> lines = ReadRing();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("passes", TextOf(lines[0]));
}

TEST_F(CoreLogTest, WrappingTheRingSetsTheEvent) {
  StartViewer(256);
  uint32_t previous = 0;
  bool wrapped = false;
  for (int i = 0; i < 20 && !wrapped; ++i) {
    ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(host_.wrap_event(), 0)) << i;
    LogPrintfA(24, __FILE__, "filling the ring, line %d", i);
    uint32_t offset = 0;
    memcpy(&offset, host_.view() + core_log::kRingWriteOffset, sizeof offset);
    wrapped = offset <= previous;
    previous = offset;
  }
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(host_.wrap_event(), 0));
}

TEST_F(CoreLogTest, CaptureSeesEveryThreadAndStopsWhenItEnds) {
  std::vector<std::string> lines;
  {
    ScopedLogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) LogPrintfA(24, __FILE__, "thread %d line %d", t, i);
      });
    }
    for (std::thread& thread : threads) thread.join();
    lines = capture.lines();
    EXPECT_TRUE(capture.Contains("thread 3 line 49"));
    EXPECT_FALSE(capture.Contains("thread 3 line 50"));  // a line nobody logged
    EXPECT_FALSE(capture.Contains("thread 4 line"));
  }
  EXPECT_EQ(200u, lines.size());
  LogPrintfA(24, __FILE__, "after the capture");  // its device is gone: nothing may touch it
}

// A window standing in for the viewer's, on the test's own thread: a message sent to it from
// this thread runs its procedure at once.
class FakeViewerWindow {
 public:
  explicit FakeViewerWindow(const std::wstring& title) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &FakeViewerWindow::Procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LumoLogTestViewer";
    RegisterClassW(&window_class);  // fails harmlessly when already registered
    window_ = CreateWindowExW(0, L"LumoLogTestViewer", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~FakeViewerWindow() { DestroyWindow(window_); }
  HWND window() const { return window_; }
  std::vector<std::string> received;
  std::vector<ULONG_PTR> tags;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<FakeViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (self) {
        self->received.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
        self->tags.push_back(data->dwData);
      }
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
};

TEST_F(CoreLogTest, TheSwitchSendsLinesToTheViewerWindowInstead) {
  ASSERT_TRUE(settings_.SetDword(settings::Scope::kSuite, L"EnableLogToView", 1));
  ASSERT_TRUE(host_.Create(mapping_, event_, 1 << 16, "*_*"));
  const std::wstring title = UniqueName(L"window").substr(6);
  FakeViewerWindow viewer(title);
  ASSERT_NE(nullptr, viewer.window());
  PointLoggingAtTestObjects(title);

  const int sent = LogPrintfA(24, "C:\\src\\Main.cpp", "to the window");
  ASSERT_EQ(1u, viewer.received.size());
  EXPECT_EQ(static_cast<int>(viewer.received[0].size()), sent);
  EXPECT_EQ(0u, viewer.tags[0]);
  EXPECT_EQ("Lumo_Main: to the window", AfterTime(viewer.received[0]));
  EXPECT_TRUE(ReadRing().empty());  // the ring is not used meanwhile
}

TEST_F(CoreLogTest, TheSwitchWithoutAViewerWindowDropsLines) {
  ASSERT_TRUE(settings_.SetDword(settings::Scope::kSuite, L"EnableLogToView", 1));
  ASSERT_TRUE(host_.Create(mapping_, event_, 1 << 16, "*_*"));
  PointLoggingAtTestObjects(UniqueName(L"no-window").substr(6));
  EXPECT_EQ(0, LogPrintfA(24, __FILE__, "dropped"));
  EXPECT_TRUE(ReadRing().empty());
}

TEST_F(CoreLogTest, AMinimisedViewerWindowIsRestoredAtSetUp) {
  const std::wstring title = UniqueName(L"window").substr(6);
  FakeViewerWindow viewer(title);
  ShowWindow(viewer.window(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(viewer.window()));
  PointLoggingAtTestObjects(title);
  EXPECT_FALSE(IsIconic(viewer.window()));
}

TEST(CoreLogDefaultsTest, TheWellKnownDevicesNeverFailTheCaller) {
  // Whether or not a developer's viewer runs, logging with the defaults returns normally.
  core_log::Initialize(LogSetup());
  ScopedLogCapture capture;
  LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Util tests log through the default devices");
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s", L"and in wide text");
  EXPECT_EQ(2u, capture.lines().size());
}

}  // namespace
