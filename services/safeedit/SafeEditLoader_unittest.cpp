/*
 * Tests the secure edit loader against a hidden STATIC parent window made for each test, with
 * message boxes collected by recorder_. They check the creation record field by field and walk
 * every failing step with FaultySafeEdit.dll and its fault switch. They also release an empty
 * holder and drive the real edit to show that only the text length and the MD5 block come out.
 * Another checks that the module is taken from the program's folder rather than the current one,
 * and a disabled test saves a picture of the edit.
 */
#include "services/safeedit/SafeEditLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Util/Digest.h"
#include "Util/ThisModule.h"
#include "Util/testing/MessageBoxRecorder.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "Util/testing/WindowCapture.h"

namespace {


// An absolute path in the system folder, so the loader gets exactly the file named.
std::wstring SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\" + name;
}

class SafeEditLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"safe edit test", WS_OVERLAPPEDWINDOW, 40, 40, 320, 160,
                              nullptr, nullptr, ThisModule(), nullptr);
    ASSERT_TRUE(parent_);
  }
  void TearDown() override { DestroyWindow(parent_); }

  RECT Rect() const { return RECT{20, 30, 220, 56}; }

  const std::vector<ScopedMessageBoxRecorder::Box>& boxes() const { return recorder_.boxes(); }

  ScopedMessageBoxRecorder recorder_;
  HWND parent_ = nullptr;
};

TEST_F(SafeEditLoaderTest, TheCreationRecordCarriesTheSharedLook) {
  const ZRSafeEditCreateInfo info = BuildSafeEditCreateInfo(Rect(), parent_);
  EXPECT_EQ(parent_, info.parent);
  // Both modules are loaded in this process, so the record must hold the same addresses
  // GetProcAddress gives here.
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryA"), info.load_library_a);
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SendMessageA"), info.send_message_a);
  EXPECT_EQ(20, info.left);
  EXPECT_EQ(30, info.top);
  EXPECT_EQ(200, info.width);
  EXPECT_EQ(26, info.height);
  EXPECT_EQ(L'*', info.password_char);
  EXPECT_EQ(0xD8E9ECu, info.frame_colour);
  EXPECT_EQ(0xFFFFFFu, info.back_colour);
  EXPECT_EQ(12, info.font.lfHeight);
  EXPECT_EQ(0, info.font.lfWidth);
  EXPECT_EQ(0, info.font.lfEscapement);
  EXPECT_EQ(0, info.font.lfOrientation);
  // FW_NORMAL is 400.
  EXPECT_EQ(400, info.font.lfWeight);
  EXPECT_EQ(0, info.font.lfItalic | info.font.lfUnderline | info.font.lfStrikeOut);
  // GB2312_CHARSET is 134.
  EXPECT_EQ(134, info.font.lfCharSet);
  EXPECT_EQ(6, info.font.lfOutPrecision);
  // These come from the zeroing in BuildSafeEditCreateInfo.
  EXPECT_EQ(0, info.font.lfClipPrecision | info.font.lfQuality | info.font.lfPitchAndFamily);
  EXPECT_STREQ(L"宋体", info.font.lfFaceName);
}

TEST_F(SafeEditLoaderTest, EachFailingStepShowsItsNumberAndLeavesWhatItMadeForRelease) {
  const std::wstring faulty = TestProgramFolder() + L"\\FaultySafeEdit.dll";
  // The test holds its own reference so the module's fault switch and counters stay put.
  HMODULE fault_module = LoadLibraryW(faulty.c_str());
  ASSERT_TRUE(fault_module);
  const auto set_fault = reinterpret_cast<void (*)(int)>(
      reinterpret_cast<void*>(GetProcAddress(fault_module, "SetSafeEditFault")));
  const auto calls =
      reinterpret_cast<const int* (*)()>(reinterpret_cast<void*>(GetProcAddress(fault_module, "SafeEditCalls")));
  ASSERT_TRUE(set_fault && calls);

  // Step 1 names a missing file; step 2 loads version.dll, which lacks ZREGetModule; steps 3 to 5
  // use the faulty module with its fault switch set to that step.
  const struct {
    int step;
    std::wstring module;
    bool leaves_edit;
  } cases[] = {
      {1, TestProgramFolder() + L"\\no_such_module.dat", false},
      {2, SystemLibrary(L"version.dll"), false},
      {3, faulty, false},
      {4, faulty, true},
      {5, faulty, true},
  };
  for (const auto& c : cases) {
    set_fault(c.step);
    recorder_.Clear();
    SafeEditHolder holder;
    EXPECT_EQ(0, CreateSafeEditFromModule(c.module, &holder, Rect(), parent_)) << c.step;
    ASSERT_EQ(1u, boxes().size()) << c.step;
    EXPECT_EQ(L"安全控件创建失败[" + std::to_wstring(c.step) + L"]。", boxes()[0].text);
    EXPECT_EQ(L"提示", boxes()[0].caption);
    EXPECT_EQ(UINT(MB_ICONINFORMATION), boxes()[0].type);
    // The module stays in the holder from step 2 on, the edit only from step 4 on.
    EXPECT_EQ(c.step > 1, holder.module != nullptr) << c.step;
    EXPECT_EQ(c.leaves_edit, holder.edit != nullptr) << c.step;
    ReleaseSafeEdit(&holder);
    EXPECT_EQ(nullptr, holder.module);
    EXPECT_EQ(nullptr, holder.edit);
    if (c.module == faulty) {
      const int* counts = calls();  // created, started, detached, released
      // Detach and Release are each counted once, and only when an edit was left in the holder.
      EXPECT_EQ(c.leaves_edit ? 1 : 0, counts[2]) << c.step;
      EXPECT_EQ(c.leaves_edit ? 1 : 0, counts[3]) << c.step;
    }
  }
  // What the loader loaded it unloaded again: only the test's own reference is left.
  FreeLibrary(fault_module);
  // Once the test's reference is freed the module is gone, so every load by the loader was matched
  // by a FreeLibrary.
  EXPECT_EQ(nullptr, GetModuleHandleW(faulty.c_str()));
}

TEST_F(SafeEditLoaderTest, ReleasingAnEmptyHolderDoesNothing) {
  SafeEditHolder holder;
  ReleaseSafeEdit(&holder);
  EXPECT_EQ(nullptr, holder.module);
  EXPECT_EQ(nullptr, holder.edit);
}

// Records what the edit tells its window.
class RecordingSink : public IZRSafeEditSink {
 public:
  void OnSafeEditEvent(int code, WPARAM wparam, LPARAM) override { events.push_back({code, wparam}); }
  std::vector<std::pair<int, WPARAM>> events;
};

void Type(HWND edit, const wchar_t* text) {
  // lParam 1 is a repeat count of 1; sending WM_CHAR straight to the window skips the keyboard.
  for (const wchar_t* c = text; *c; ++c) SendMessageW(edit, WM_CHAR, *c, 1);
}

TEST_F(SafeEditLoaderTest, OurEditGivesOutOnlyTheLengthAndTheBlock) {
  SafeEditHolder holder;
  ASSERT_EQ(1, CreateSafeEdit(&holder, Rect(), parent_));
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(holder.edit);
  RecordingSink sink;
  holder.edit->SetSink(&sink);
  HWND edit = holder.edit->GetWindow();
  ASSERT_TRUE(IsWindow(edit));
  EXPECT_TRUE(IsChild(parent_, edit));
  EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD);
  RECT frame;
  // The edit's parent frame, not the edit itself, fills the requested rectangle.
  GetWindowRect(GetParent(edit), &frame);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&frame), 2);
  EXPECT_EQ(20, frame.left);
  EXPECT_EQ(30, frame.top);
  EXPECT_EQ(220, frame.right);
  EXPECT_EQ(56, frame.bottom);
  // The typing line sits in the middle of the field, not at its top.
  RECT line;
  GetWindowRect(edit, &line);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&line), 2);
  // The line is shorter than the frame less 4 pixels, and its top and bottom gaps differ by at
  // most one pixel.
  EXPECT_LT(line.bottom - line.top, frame.bottom - frame.top - 4) << "one line high";
  EXPECT_LE(std::abs((line.top - frame.top) - (frame.bottom - line.bottom)), 1) << "centred";

  Type(edit, L"secret");
  EXPECT_EQ(6, holder.edit->GetTextLength());
  uint8_t block[16] = {};
  ASSERT_EQ(0, holder.edit->GetPasswordBlock(block));
  uint8_t expected[16];
  // For ASCII text the UTF-8 bytes are the characters themselves, so the block is the MD5 of those
  // six bytes.
  ComputeMd5("secret", 6, expected);
  EXPECT_EQ(0, std::memcmp(expected, block, 16));
  bool changed = false;
  for (const auto& e : sink.events) changed = changed || e.first == kSafeEditTextChanged;
  EXPECT_TRUE(changed);

  // Nothing gives the text out: reading it, copying or cutting it, or unmasking it.
  wchar_t read[32] = L"untouched";
  EXPECT_EQ(0, GetWindowTextW(edit, read, 32));
  EXPECT_EQ(0, SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
  // Emptying the clipboard first means any text found later came from the copy or the cut.
  if (OpenClipboard(parent_)) {
    EmptyClipboard();
    CloseClipboard();
  }
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
  SendMessageW(edit, WM_CUT, 0, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // The length is unchanged, so the cut removed nothing.
  EXPECT_EQ(6, holder.edit->GetTextLength());
  // Setting no password character would show the text; the edit keeps '*'.
  SendMessageW(edit, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(L'*', static_cast<wchar_t>(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0)));

  SendMessageW(edit, WM_KEYDOWN, VK_CAPITAL, 1);
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(kSafeEditKeyDown, sink.events.back().first);
  EXPECT_EQ(WPARAM(VK_CAPITAL), sink.events.back().second);

  holder.edit->Clear();
  EXPECT_EQ(0, holder.edit->GetTextLength());
  ASSERT_EQ(0, holder.edit->GetPasswordBlock(block));
  // The empty text still gets a block, the MD5 of zero bytes, with result 0.
  ComputeMd5("", 0, expected);
  EXPECT_EQ(0, std::memcmp(expected, block, 16));

  // The path is taken before release so the unload can be checked by name.
  const std::wstring module_path = SafeEditModulePath();
  ReleaseSafeEdit(&holder);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(nullptr, GetModuleHandleW(module_path.c_str()));
}

TEST_F(SafeEditLoaderTest, TheEditIsLoadedFromTheProgramsFolderOnly) {
  EXPECT_EQ(TestProgramFolder() + L"\\ZRSafeEdit.dat", SafeEditModulePath());
  // A module planted in the current folder is not the one loaded.
  ScopedTempDir planted;
  // A copy of the faulty module, named like the real one, sits in the new current folder.
  ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\FaultySafeEdit.dll").c_str(), planted.Child(L"ZRSafeEdit.dat").c_str(),
                        FALSE));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(planted.path().c_str()));
  SafeEditHolder holder;
  const int created = CreateSafeEdit(&holder, Rect(), parent_);
  // The folder is restored before the ASSERT, which would return from the test and leave the
  // process in the planted folder.
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(1, created);
  wchar_t loaded[MAX_PATH] = {};
  GetModuleFileNameW(holder.module, loaded, MAX_PATH);
  // Paths compare without regard to case, as the file system treats them.
  EXPECT_EQ(0, lstrcmpiW(SafeEditModulePath().c_str(), loaded));
  ReleaseSafeEdit(&holder);
}

}  // namespace

namespace {

// For looking at the edit by eye: run with --gtest_also_run_disabled_tests; the picture goes to
// the temporary folder as "safeedit.png".
TEST_F(SafeEditLoaderTest, DISABLED_CaptureTheEdit) {
  ShowWindow(parent_, SW_SHOW);
  SafeEditHolder holder;
  ASSERT_EQ(1, CreateSafeEdit(&holder, Rect(), parent_));
  Type(holder.edit->GetWindow(), L"secret");
  holder.edit->SetFocus();
  UpdateWindow(parent_);
  RedrawWindow(parent_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG msg;
  // Pumps messages for about half a second, 50 rounds of 10 ms, so the painting finishes before
  // the capture.
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  EXPECT_TRUE(CaptureWindowToPng(parent_, std::wstring(temp) + L"safeedit.png"));
  ReleaseSafeEdit(&holder);
}

}  // namespace
