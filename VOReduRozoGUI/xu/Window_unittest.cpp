/*
 * Tests Window's modal runs, the close-box handshake, destruction from outside, dialog keys,
 * object clean-up and the look service's repaint, each over the gallery layout that XuTest
 * provides. Modal behaviour is driven through OnModal. Each queued action runs inside the next
 * modal loop once its window shows, so a test queues its clicks before calling RunModal and checks
 * the results after it returns. Nested runs take the queued actions in order: the first goes to
 * the outer run, the next to the inner one.
 */
#include "VOReduRozoGUI/xu/Window.h"

#include "VOReduRozoGUI/tessel/Timer.h"

#include <gtest/gtest.h>

#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

using WindowTest = XuTest;

// A window handle of -1 makes PeekMessage look only at thread messages. PM_REMOVE takes the
// message, so a later pump does not see it again.
bool ThreadMessageWaiting(UINT message) {
  MSG msg;
  return PeekMessageW(&msg, reinterpret_cast<HWND>(-1), message, message, PM_REMOVE) != FALSE;
}

TEST_F(WindowTest, AModalRunDisablesItsOwnerUntilTheWindowEnds) {
  Ref<Window> owner = CreateGallery();
  owner->ShowWindowCommand(SW_SHOW);
  Ref<Window> dialog = CreateGallery();
  EventLog ends;
  ends.Listen(dialog.get(), kEventEnd);
  dialog->Find(L"OK")->Subscribe(kEventButtonClick, [&](Event&) { dialog->Close(); });
  bool owner_was_disabled = false;
  bool dialog_was_visible = false;
  // The flags are read inside the loop, because by the time RunModal returns the owner is enabled
  // again and the dialog is destroyed.
  OnModal([&](Window& running) {
    EXPECT_EQ(dialog.get(), &running);
    owner_was_disabled = !IsWindowEnabled(owner->OwnHandle());
    dialog_was_visible = IsWindowVisible(running.OwnHandle()) != FALSE;
    EXPECT_TRUE(running.IsRunningModal());
    EXPECT_TRUE(Click(running.Find(L"OK")));
  });
  EXPECT_TRUE(dialog->RunModal(owner->OwnHandle()));
  EXPECT_TRUE(owner_was_disabled);
  EXPECT_TRUE(dialog_was_visible);
  EXPECT_TRUE(IsWindowEnabled(owner->OwnHandle()));
  EXPECT_EQ(1u, ends.ids.size());
  EXPECT_TRUE(dialog->IsDestroyed());
  EXPECT_EQ(nullptr, dialog->OwnHandle());
  // Close left the dialog without a Win32 window, and RunModal returns FALSE for such a window.
  EXPECT_FALSE(dialog->RunModal(nullptr)) << "an ended window does not run again";
  owner->Close();
  EXPECT_EQ(0u, OpenWindowCount());
}

TEST_F(WindowTest, ModalWindowsNestAndBothEndCleanly) {
  Ref<Window> outer = CreateGallery();
  std::vector<std::string> trace;
  // The outer OK handler starts the second modal loop from inside the outer one. The box handler
  // captures a raw pointer, not the Ref, so the handler stored on box keeps no reference to box
  // itself.
  outer->Find(L"OK")->Subscribe(kEventButtonClick, [&](Event&) {
    trace.push_back("outer handler starts");
    Ref<Window> box = CreateGallery();
    box->Find(L"Cancel")->Subscribe(kEventButtonClick, [&trace, box_ptr = box.get()](Event&) {
      trace.push_back("box closes");
      box_ptr->Close();
    });
    EXPECT_TRUE(box->RunModal(outer->OwnHandle()));
    trace.push_back("box returned");
    EXPECT_TRUE(IsWindowEnabled(outer->OwnHandle()));
    outer->Close();
  });
  // The first queued action goes to outer's run. The second goes to box's run, which outer's OK
  // handler starts.
  OnModal([&](Window& running) { Click(running.Find(L"OK")); });
  OnModal([&](Window& running) { Click(running.Find(L"Cancel")); });
  EXPECT_TRUE(outer->RunModal(nullptr));
  EXPECT_EQ((std::vector<std::string>{"outer handler starts", "box closes", "box returned"}), trace);
  // Both actions were taken, so none is left over for later tests.
  EXPECT_EQ(0u, PendingModalActions());
  EXPECT_EQ(0u, OpenWindowCount());
}

// Closes a window at its first tick, after the loop has taken every posted message.
class CloseOnTick : public tessel::ITimerCallback {
 public:
  explicit CloseOnTick(Window* window) : window_(window) {}
  void OnTimer(UINT id) override {
    // The callback erases itself first, so the timer does not fire again on a window that is
    // already closed.
    tessel::WNTimer::EraseTimerCallback(this, id);
    window_->Close();
  }

 private:
  Window* window_;
};

TEST_F(WindowTest, QuitDoesNotEndAModalLoopAndTheExitMessageIsPassedOn) {
  Ref<Window> dialog = CreateGallery();
  CloseOnTick closer(dialog.get());
  OnModal([&](Window&) {
    // These messages are posted while the modal loop runs. The loop must take WM_QUIT and ignore
    // it, and keep kExitThreadMessage to post again after it ends. The timer (id 1, 100 ms) closes
    // the dialog only after the loop has taken both messages.
    PostQuitMessage(0);
    PostThreadMessageW(GetCurrentThreadId(), kExitThreadMessage, 0, 0);
    tessel::WNTimer::SetTimerCallback(&closer, 1, 100);
  });
  EXPECT_TRUE(dialog->RunModal(nullptr));
  EXPECT_TRUE(dialog->IsDestroyed());
  // ThreadMessageWaiting also removes the message, so it does not reach the fixture's later pumps.
  EXPECT_TRUE(ThreadMessageWaiting(kExitThreadMessage)) << "posted again when the loop ended";
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "WM_QUIT was taken and ignored";
}

TEST_F(WindowTest, TheCloseBoxAsksFirstAndAListenerMayRefuse) {
  Ref<Window> window = CreateGallery();
  window->ShowWindowCommand(SW_SHOW);
  std::vector<uint32_t> order;
  bool refuse = true;
  window->Subscribe(kEventCloseRequest, [&](Event& event) {
    order.push_back(kEventCloseRequest);
    // Every request starts with bCancelClose at 0, including the second one after a refusal; the
    // default of -1 would reveal a missing property.
    EXPECT_EQ(0, event.GetProperty(L"bCancelClose").AsNumber(-1));
    if (refuse) event.SetProperty(L"bCancelClose", 1);
  });
  window->Subscribe(kEventOwnCloseRequest, [&](Event&) { order.push_back(kEventOwnCloseRequest); });
  window->Subscribe(kEventEnd, [&](Event&) { order.push_back(kEventEnd); });

  // SendMessageW delivers the message synchronously, so `order` is complete when it returns.
  SendMessageW(window->OwnHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ((std::vector<uint32_t>{kEventCloseRequest}), order);
  EXPECT_FALSE(window->IsDestroyed());

  refuse = false;
  SendMessageW(window->OwnHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ((std::vector<uint32_t>{kEventCloseRequest, kEventCloseRequest, kEventOwnCloseRequest, kEventEnd}), order);
  EXPECT_TRUE(window->IsDestroyed());
}

TEST_F(WindowTest, AWindowDestroyedFromOutsideStillEnds) {
  Ref<Window> window = CreateGallery();
  EventLog log;
  log.Listen(window.get(), kEventEnd);
  Element* ok = window->Find(L"OK");
  bool ok_destroyed = false;
  ok->AddDestroyListener([&](Element*) { ok_destroyed = true; });
  // Destroying the Win32 window directly still raises the end event once, destroys the elements
  // and removes the window from the open count.
  DestroyWindow(window->OwnHandle());
  EXPECT_EQ(1u, log.ids.size());
  EXPECT_TRUE(window->IsDestroyed());
  EXPECT_TRUE(ok_destroyed);
  EXPECT_EQ(0u, OpenWindowCount());
}

TEST_F(WindowTest, EnterPressesTheDefaultButtonAndEscapeReachesTheListeners) {
  Ref<Window> dialog = CreateGallery();
  int ok_clicks = 0;
  int escapes = 0;
  dialog->Find(L"OK")->Subscribe(kEventButtonClick, [&](Event&) { ++ok_clicks; });
  // The listener counts Escapes but returns 0, leaving the key untaken, so Window then treats
  // Escape as its close box.
  dialog->AddMessageListener(nullptr, [&](Element*, Message& message) {
    if (message.id == kMessageEscape) ++escapes;
    return 0;
  });
  LONG_PTR modal_style = 0;
  OnModal([&](Window& running) {
    modal_style = GetWindowLongPtrW(running.OwnHandle(), GWL_STYLE);
    HWND edit = running.Find(L"Edit")->OwnHandle();
    SetFocus(edit);
    // The keys are posted, not sent, so they pass through the modal loop's key handling. There
    // Enter with the edit focused presses the default button, which is OK, as ok_clicks expects.
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    // The WM_CLOSE posted after the keys ends the run if the window still stands.
    PostMessageW(running.OwnHandle(), WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(dialog->RunModal(nullptr));
  EXPECT_EQ(1, ok_clicks);
  EXPECT_EQ(1, escapes);
  // The style was read inside the run, because the window is destroyed afterwards.
  EXPECT_EQ(0, modal_style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << "a dialog has no minimise or maximise box";
}

TEST_F(WindowTest, ClosingAndReleasingAWindowLeavesNoObjectsBehind) {
  // A first window is built and closed before counting, so the pictures it loads and keeps do not
  // count as left behind.
  CreateGallery()->Close();  // the first window loads (and keeps) its pictures
  const size_t before = LiveObjectCount();
  {
    Ref<Window> window = CreateGallery();
    window->ShowWindowCommand(SW_SHOW);
    window->Find(L"OK")->Subscribe(kEventButtonClick, [](Event&) {});
    window->Close();
  }
  EXPECT_EQ(before, LiveObjectCount());
  {
    // A window built and dropped without ever being shown goes as well.
    Ref<Window> window = CreateGallery();
  }
  EXPECT_EQ(before, LiveObjectCount());
}

// The client-area pixel at (x, y) as shown, as 0xFFRRGGBB.
uint32_t ClientPixel(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return 0xFF000000u | (GetRValue(pixel) << 16) | (GetGValue(pixel) << 8) | GetBValue(pixel);
}

// The suite's skin code reaches the look service by identifier and calls its eleventh slot by
// position: the open windows then repaint with the styles as they now stand.
TEST_F(WindowTest, TheLookServicesEleventhSlotRepaintsTheOpenWindows) {
  IUnknown* service = nullptr;
  // Asking by IID_IUnknown fails with E_NOINTERFACE and leaves the out pointer null; only
  // SID_XULookService yields the service.
  EXPECT_EQ(E_NOINTERFACE, GetService(IID_IUnknown, L"gallery", &service));
  EXPECT_EQ(nullptr, service);
  ASSERT_EQ(S_OK, GetService(SID_XULookService, L"gallery", &service));
  ASSERT_TRUE(service);

  Ref<Window> window = CreateGallery();
  ASSERT_TRUE(window);
  window->ShowWindowCommand(SW_SHOW);
  const HWND handle = window->OwnHandle();
  ASSERT_TRUE(WaitUntilShown(handle));
  const uint32_t built_in = 0xFFF5F7FA;  // the gallery window's own background
  // The test waits until the built-in background is actually painted at (4, 4) before it redefines
  // the style.
  ASSERT_TRUE(PumpUntil([&] { return ClientPixel(handle, 4, 4) == built_in; }, 5000));

  // A style redefined quietly: nothing repaints until the service is told.
  Styles::Define(L"GalleryWindow", {{L"bg", L"#FF1E88E5"}, {L"color", L"#FF333333"}});
  // Draining the queue lets any pending paint happen, which shows that the redefinition alone
  // repaints nothing.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // paints, if any
  EXPECT_EQ(built_in, ClientPixel(handle, 4, 4));

  using Slot = HRESULT(STDMETHODCALLTYPE*)(IUnknown*);
  // Reads entry 10 of the object's vtable, counting from the three IUnknown entries at 0 to 2. It
  // then calls that entry with the object as its only argument.
  const Slot eleventh = reinterpret_cast<Slot>((*reinterpret_cast<void***>(service))[10]);
  EXPECT_EQ(S_OK, eleventh(service));
  EXPECT_TRUE(PumpUntil([&] { return ClientPixel(handle, 4, 4) == 0xFF1E88E5u; }, 5000))
      << std::hex << ClientPixel(handle, 4, 4);
  // The reference from GetService is the last one: Release returns 0.
  EXPECT_EQ(0u, service->Release());
  window->Close();
}

}  // namespace
}  // namespace test
}  // namespace xu
