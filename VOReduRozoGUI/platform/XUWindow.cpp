/*
 * Implements the window and page bases over the glue's handler tables. A window is built from a
 * layout and wired to its close-request and end handlers and its message listener, then run
 * modally. A page keeps a root element and listens to its messages. Both bases empty their tables
 * when they end; small helpers cover refreshing, timers and message boxes.
 */
#include "VOReduRozoGUI/platform/XUWindow.h"

#include "VOReduRozoGUI/xu/Toolkit.h"

namespace {
// The platform timer the windows use.
const UINT kWindowTimerId = 102;
}  // namespace

CXUWindow::~CXUWindow() {
  RemoveAllHandlers();
  DetachMessageSources();
}

BOOL CXUWindow::CreateFromXtml(const std::wstring& layout_name, xu::Element* parent, const std::wstring& argument) {
  if (layout_name.empty()) return FALSE;
  // The handler tables belong to the current window.
  RemoveAllHandlers();
  DetachMessageSources();
  window_ = nullptr;
  parent_ = nullptr;
  Ref<xu::Element> root;
  // When the build fails, window_ and parent_ stay null, so GetWindowElement reports no window.
  if (FAILED(CreateElementFromXtml(layout_name, parent, &root)) || !root) return FALSE;
  xu::Window* window = root->As<xu::Window>();
  // A root that is not a window is refused, and it is released when root goes out of scope.
  if (!window) return FALSE;
  window_ = window;
  if (!argument.empty()) window_->SetCaption(argument);
  parent_ = parent;
  // OnCreated is virtual, so a dialog's override binds its elements here, after window_ and
  // parent_ are set.
  return OnCreated();
}

BOOL CXUWindow::Open(const std::wstring& layout_name, xu::Element* parent, const std::wstring& argument) {
  if (!CreateFromXtml(layout_name, parent, argument)) return FALSE;
  HWND owner = parent ? parent->WindowHandle() : nullptr;
  // The local reference keeps the window alive through the modal loop, even if a handler or a
  // later CreateFromXtml replaces window_.
  Ref<xu::Window> window = window_;
  return window->RunModal(owner);
}

BOOL CXUWindow::OnCreated() {
  if (!window_) return FALSE;
  // These private forwarders call the virtual OnCloseRequest and OnEnd, so overrides receive the
  // events without registering anything.
  AddHandler(window_.get(), xu::kEventCloseRequest, &CXUWindow::HandleCloseRequest);
  AddHandler(window_.get(), xu::kEventEnd, &CXUWindow::HandleEnd);
  AttachMessageSource(window_.get());
  return TRUE;
}

CXUUiBase::~CXUUiBase() {
  RemoveAllHandlers();
  DetachMessageSources();
}

BOOL CXUUiBase::Attach(xu::Element* element) {
  // Attaching the same root again keeps its listener, which AttachTo then finds; a new root first
  // drops the old root's listeners. Event handlers are left as they are either way.
  if (element != root_.get()) {
    DetachMessageSources();
    root_ = element;
  }
  if (root_) AttachMessageSource(root_.get());
  return TRUE;
}

BOOL CXUUiBase::Detach() {
  RemoveAllHandlers();
  DetachMessageSources();
  root_ = nullptr;
  return TRUE;
}

void RefreshWindowElement(xu::Element* element) {
  HWND window = element ? element->WindowHandle() : nullptr;
  if (window && IsWindow(window)) UpdateWindow(window);
}

void EraseTimer(tessel::ITimerCallback* callback) { tessel::WNTimer::EraseTimerCallback(callback, kWindowTimerId); }

int ShowSystemMessageBox(xu::Element* owner, const std::wstring& text, const std::wstring& caption, UINT style) {
  return xu::ShowSystemMessageBox(owner, text, caption, style);
}
