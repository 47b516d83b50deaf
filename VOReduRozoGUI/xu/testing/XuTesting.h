#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/xu/Element.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Window.h"

// Test support for windows built with the toolkit: drive a modal window from inside its loop,
// act as the user would on elements, fire events, capture a window to a PNG file, and run a
// platform over a package made in the test. GUI thread (the test's main thread) only.
namespace xu {
namespace test {

// The action the next modal run performs once its window shows (actions queue; each modal run
// takes the first). The action finds elements and acts on them; it usually ends the window.
void OnModal(std::function<void(Window&)> action);
size_t PendingModalActions();
void ClearModalActions();

// What the user's input does; false when the element is missing, hidden, disabled or of a kind
// that does not take the input.
bool Click(Element* element);
bool TypeText(Element* element, const std::wstring& text);
// Combo boxes: picks item `index`; radio groups and tab controls: the button of that index in
// document order; list views: clicks row `index`.
bool Select(Element* element, int index);
// Radio groups and tab controls: the button named `name`.
bool SelectByName(Element* element, const std::wstring& name);
bool DeleteComboItem(Element* element, int index);
bool OpenCombo(Element* element);
// Raises an event on the element as the toolkit would.
void Fire(Element* element, uint32_t event_id, std::vector<std::pair<std::wstring, Value>> props = {});

// The first element named `name` in `root`'s tree, or null.
Element* FindIn(Element* root, const std::wstring& name);

// Pumps messages until `window` is visible and neither it nor a visible child window has anything
// left to paint; false when the window is gone or `timeout_ms` passed first.
bool WaitUntilShown(HWND window, DWORD timeout_ms = 10000);
// Writes `window` with its frame and caption (as the screen shows it) to a PNG file, once it is shown
// and painted (WaitUntilShown); false when it is not by then. A display is needed (the tests run
// under Xvfb).
bool Capture(HWND window, const std::wstring& png_path);
// Captures a popup menu as Capture does, then closes it: `open` builds the menu and opens it where
// it belongs. An open menu closes when another program takes the activation, as it should, and the
// test programs share one display: a menu that closed before its picture was taken is built and
// opened again, until `timeout_ms` passed. False when `open` gives no open menu or the time is up.
bool CaptureMenu(const std::function<Ref<PopupMenu>()>& open, const std::wstring& png_path, DWORD timeout_ms = 10000);
// The PNG encoding of a bitmap (with its alpha channel when `with_alpha`); false when WIC fails.
bool EncodePng(HBITMAP bitmap, bool with_alpha, std::string* png);

// Pumps the thread's messages until `done` holds or `timeout_ms` passed; false on the time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 10000);

// A platform over a package made from (name, bytes) entries, mounted and configured as the boot
// does it with the test's own steps: the file systems of its platform.xml ("package" and
// "windows" types), the string bundles, the layout context and the toolkit's configuration.
// Everything is torn down again when it goes.
class ScopedTestPlatform {
 public:
  explicit ScopedTestPlatform(const std::vector<std::pair<std::string, std::string>>& entries);
  ~ScopedTestPlatform();
  ScopedTestPlatform(const ScopedTestPlatform&) = delete;
  ScopedTestPlatform& operator=(const ScopedTestPlatform&) = delete;

  bool ok() const { return error_.empty(); }
  const std::wstring& error() const { return error_; }

 private:
  tessel::Ref<tessel::CPlatform> platform_;
  std::wstring error_;
};

// The text of a file on disk (a test's data file), or empty.
std::string ReadTestFile(const std::wstring& path);

}  // namespace test
}  // namespace xu
