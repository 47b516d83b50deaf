#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozoGUI/platform/XUGlue.h"
#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Window.h"

// The bases of the program's windows and pages. A window (settings, login, wizard, message box,
// folder dialogs) derives from CXUWindow; a page embedded in a window derives from CXUUiBase.
// Both receive element events through CXUEvent and window messages through CXUMessage, each a
// handler table over the derived class. GUI thread only.

// Element events of the derived class: AddHandler(element, event number, &Derived::OnSomething).
class CXUEvent {
 public:
  CXUEvent() : events_(this) {}
  virtual ~CXUEvent() = default;
  CXUEvent(const CXUEvent&) = delete;
  CXUEvent& operator=(const CXUEvent&) = delete;

  template <class D>
  BOOL AddHandler(xu::Element* element, uint32_t event_id, void (D::*handler)(xu::Event&)) {
    return events_.AddHandler(element, event_id, handler);
  }
  void RemoveAllHandlers() { events_.RemoveAll(); }
  const CXUEventListenerHelper<CXUEvent>& EventHandlers() const { return events_; }

 private:
  CXUEventListenerHelper<CXUEvent> events_;
};

// Window messages of the derived class: AddMessageHandler(message number, &Derived::OnSomething)
// and AttachMessageSource(element) for each element whose messages it wants.
class CXUMessage {
 public:
  CXUMessage() : messages_(this) {}
  virtual ~CXUMessage() = default;
  CXUMessage(const CXUMessage&) = delete;
  CXUMessage& operator=(const CXUMessage&) = delete;

  template <class D>
  void AddMessageHandler(uint32_t message_id, int (D::*handler)(xu::Element*, xu::Message&)) {
    messages_.AddHandler(message_id, handler);
  }
  BOOL AttachMessageSource(xu::Element* element) { return messages_.AttachTo(element); }
  void DetachMessageSources() { messages_.DetachAll(); }

 private:
  CXUMessageListenerHelper<CXUMessage> messages_;
};

// A top-level window from a layout. Its virtual operations, in order: the destructor, Open, the
// close-request handler (kEventCloseRequest, "bCancelClose"; nothing in the base), the end
// handler (kEventEnd; nothing in the base; dialogs unbind their handlers and release their
// elements there), OnCreated, CreateFromXtml.
class CXUWindow : public CXUEvent, public CXUMessage {
 public:
  CXUWindow() = default;
  ~CXUWindow() override;

  // CreateFromXtml, then runs the window modally over `parent`'s window. Returns when the window
  // has closed: TRUE when it ran.
  virtual BOOL Open(const std::wstring& layout_name, xu::Element* parent, const std::wstring& argument);
  virtual void OnCloseRequest(xu::Event& event) { (void)event; }
  virtual void OnEnd(xu::Event& event) { (void)event; }
  // Subscribes the close request and the end to the two handlers above, and listens to the
  // window's messages. Dialogs override it, call it, then look up their elements.
  virtual BOOL OnCreated();
  // Builds the window from the layout (releasing an earlier one first) with `parent` as its
  // owner; a non-empty `argument` becomes its caption. FALSE for an empty name, a layout that
  // cannot be built or a root that is not a window; else what OnCreated answers.
  virtual BOOL CreateFromXtml(const std::wstring& layout_name, xu::Element* parent, const std::wstring& argument);

  xu::Window* GetWindowElement() const { return window_.get(); }
  xu::Element* GetParentElement() const { return parent_.get(); }

 protected:
  Ref<xu::Element> parent_;
  Ref<xu::Window> window_;

 private:
  void HandleCloseRequest(xu::Event& event) { OnCloseRequest(event); }
  void HandleEnd(xu::Event& event) { OnEnd(event); }
};

// A page inside a window. Virtual operations: the destructor, Attach, Detach.
class CXUUiBase : public CXUEvent, public CXUMessage {
 public:
  CXUUiBase() = default;
  ~CXUUiBase() override;

  // Keeps `element` as the page's root and listens to its messages. Pages override it to look
  // up their elements.
  virtual BOOL Attach(xu::Element* element);
  // Removes the page's handlers and listeners and lets the root go.
  virtual BOOL Detach();

  xu::Element* GetRootElement() const { return root_.get(); }

 protected:
  Ref<xu::Element> root_;
};

// Helpers of the same layer.

// Updates the window of `element` at once (UpdateWindow) when it has one.
void RefreshWindowElement(xu::Element* element);
// Stops the platform timer 102 of `callback`.
void EraseTimer(tessel::ITimerCallback* callback);
// Shows a plain system message box over `owner`'s window.
int ShowSystemMessageBox(xu::Element* owner, const std::wstring& text, const std::wstring& caption, UINT style);

// The platform's timer callback class of the windows; a tick does nothing by itself.
class COrvikTimer : public tessel::ITimerCallback {
 public:
  void OnTimer(UINT id) override { (void)id; }
};
