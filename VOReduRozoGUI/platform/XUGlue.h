#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "VOReduRozoGUI/tessel/BugReport.h"
#include "VOReduRozoGUI/tessel/RefObject.h"
#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Element.h"
#include "VOReduRozoGUI/xu/Tab.h"

// The layer every window and page of the program shares with the toolkit: typed look-up of
// elements by name, listener sinks that the toolkit calls, per-owner handler tables that turn
// element events and window messages into calls of the owner's member functions, and element
// creation from layouts. Everything runs on the GUI thread.
//
// Handler tables are keyed by (event number, element) and hold a reference on each element
// they subscribed to; an element's destruction removes its entries. Owners clear their sinks'
// callbacks when they end, so a late call from the toolkit does nothing.

using tessel::Ref;

// --- Traces ----------------------------------------------------------------------------------

// One trace around a sink call ("*.COMSINK-<method><Addr-0x...>"), recorded when the platform
// records traces.
class CXUTraceScope {
 public:
  CXUTraceScope(const char* method, const char* source_file, int line, const char* function, const void* callback);
  ~CXUTraceScope();
  CXUTraceScope(const CXUTraceScope&) = delete;
  CXUTraceScope& operator=(const CXUTraceScope&) = delete;

  // "*.COMSINK-" + method + "<Addr-0x" + lower-case hex of the callback's address + ">".
  static std::wstring TraceName(const char* method, const void* callback);

 private:
  const char* source_file_;
  int line_;
  const char* function_;
  std::wstring name_;
  uint64_t handle_ = 0;
  bool recording_;
};

// --- Listener sinks ---------------------------------------------------------------------------

// A reference-counted sink with an owner and the owner's callback, which the toolkit calls.
// Create gives it one reference for the owner's smart pointer and no callback; a sink without
// owner or callback does nothing and answers 0.
template <class TOwner, class... Args>
class CXUSink : public tessel::RefObject {
 public:
  using Callback = int (*)(TOwner* owner, Args... args);

  static Ref<CXUSink> Create(TOwner* owner) { return Ref<CXUSink>(new CXUSink(owner)); }
  void SetCallback(Callback callback) { callback_ = callback; }
  Callback GetCallback() const { return callback_; }
  void SetOwner(TOwner* owner) { owner_ = owner; }

 protected:
  explicit CXUSink(TOwner* owner) : owner_(owner) {}
  TOwner* owner() const { return owner_; }
  int Call(const char* method, const char* source_file, int line, const char* function, Args... args) {
    if (!owner_ || !callback_) return 0;
    CXUTraceScope trace(method, source_file, line, function, reinterpret_cast<const void*>(callback_));
    return callback_(owner_, args...);
  }

 private:
  TOwner* owner_;
  Callback callback_ = nullptr;
};

// Element events.
template <class TOwner>
class CXUEventListener : public CXUSink<TOwner, xu::Element*, xu::Event&> {
 public:
  static Ref<CXUEventListener> Create(TOwner* owner) { return Ref<CXUEventListener>(new CXUEventListener(owner)); }
  int OnXUEvent(xu::Element* source, xu::Event& event) {
    return this->Call("OnXUEvent", "IXUEvent", 51, __PRETTY_FUNCTION__, source, event);
  }
  // Subscribes this sink to `element`'s events of `event_id`; the token for Unsubscribe, 0 when
  // the element refused.
  uint32_t SubscribeTo(xu::Element* element, uint32_t event_id) {
    Ref<CXUEventListener> self(this);
    return element->Subscribe(event_id, [self, element](xu::Event& event) { self->OnXUEvent(element, event); });
  }

 private:
  using CXUSink<TOwner, xu::Element*, xu::Event&>::CXUSink;
};

// Element destruction.
template <class TOwner>
class CXUElementDestroyListener : public CXUSink<TOwner, xu::Element*> {
 public:
  static Ref<CXUElementDestroyListener> Create(TOwner* owner) {
    return Ref<CXUElementDestroyListener>(new CXUElementDestroyListener(owner));
  }
  int OnXUElementDestroy(xu::Element* element) {
    return this->Call("OnXUElementDestroy", "IXUElement", 318, __PRETTY_FUNCTION__, element);
  }
  uint32_t SubscribeTo(xu::Element* element) {
    Ref<CXUElementDestroyListener> self(this);
    return element->AddDestroyListener([self](xu::Element* destroyed) { self->OnXUElementDestroy(destroyed); });
  }

 private:
  using CXUSink<TOwner, xu::Element*>::CXUSink;
};

// Window messages of an element and everything inside it: OnMessage after the toolkit's own
// handling, PreMessage before it. Each has its own callback.
template <class TOwner>
class CXUMessageListener : public CXUSink<TOwner, xu::Element*, xu::Message&> {
  using Base = CXUSink<TOwner, xu::Element*, xu::Message&>;

 public:
  using typename Base::Callback;
  static Ref<CXUMessageListener> Create(TOwner* owner) { return Ref<CXUMessageListener>(new CXUMessageListener(owner)); }
  void SetPreCallback(Callback callback) { pre_callback_ = callback; }
  int OnMessage(xu::Element* source, xu::Message& message) {
    return this->Call("OnMessage", "IXUMessage", 121, __PRETTY_FUNCTION__, source, message);
  }
  int PreMessage(xu::Element* source, xu::Message& message) {
    if (!pre_callback_ || !this->owner()) return 0;
    CXUTraceScope trace("PreMessage", "IXUMessage", 122, __PRETTY_FUNCTION__, reinterpret_cast<const void*>(pre_callback_));
    return pre_callback_(this->owner(), source, message);
  }
  uint32_t AttachTo(xu::Element* element) {
    Ref<CXUMessageListener> self(this);
    return element->AddMessageListener(
        [self](xu::Element* source, xu::Message& message) { return self->PreMessage(source, message); },
        [self](xu::Element* source, xu::Message& message) { return self->OnMessage(source, message); });
  }

 private:
  explicit CXUMessageListener(TOwner* owner) : Base(owner) {}
  Callback pre_callback_ = nullptr;
};

// Rows of a list view to fill: (row element, index, sub-item, draw flags) -> HRESULT.
template <class TOwner>
class CXUListViewEvent : public CXUSink<TOwner, xu::Element*, int, int, uint32_t> {
 public:
  static Ref<CXUListViewEvent> Create(TOwner* owner) { return Ref<CXUListViewEvent>(new CXUListViewEvent(owner)); }
  int OnCustomDraw(xu::Element* row, int index, int sub_item, uint32_t flags) {
    return this->Call("OnCustomDraw", "IXUListView", 0, __PRETTY_FUNCTION__, row, index, sub_item, flags);
  }

 private:
  using CXUSink<TOwner, xu::Element*, int, int, uint32_t>::CXUSink;
};

// Timer ticks of the platform's timers.
template <class TOwner>
class CWNTimerCallback : public CXUSink<TOwner, UINT>, public tessel::ITimerCallback {
 public:
  static Ref<CWNTimerCallback> Create(TOwner* owner) { return Ref<CWNTimerCallback>(new CWNTimerCallback(owner)); }
  void OnTimer(UINT id) override { this->Call("OnTimer", "ITimer", 52, __PRETTY_FUNCTION__, id); }

 private:
  using CXUSink<TOwner, UINT>::CXUSink;
};

// Idle calls of the GUI thread's message loops.
template <class TOwner>
class CWNIdleCallback : public CXUSink<TOwner, int>, public tessel::IIdleCallback {
 public:
  static Ref<CWNIdleCallback> Create(TOwner* owner) { return Ref<CWNIdleCallback>(new CWNIdleCallback(owner)); }
  void OnIdle(int reason) override { this->Call("OnIdle", "ITimer", 56, __PRETTY_FUNCTION__, reason); }

 private:
  using CXUSink<TOwner, int>::CXUSink;
};

template <class TOwner>
using CXUEventListenerPtr = Ref<CXUEventListener<TOwner>>;
template <class TOwner>
using CXUElementDestroyListenerPtr = Ref<CXUElementDestroyListener<TOwner>>;
template <class TOwner>
using CXUMessageListenerPtr = Ref<CXUMessageListener<TOwner>>;

// --- Handler tables ---------------------------------------------------------------------------

// Turns element events into calls of TOwner's handlers: one entry per (event number, element);
// registering a pair again replaces its handler. An element's destruction removes its entries;
// RemoveAll (when a window or page ends) removes everything.
template <class TOwner>
class CXUEventListenerHelper {
 public:
  using Handler = std::function<void(TOwner* owner, xu::Event& event)>;

  explicit CXUEventListenerHelper(TOwner* owner = nullptr) : owner_(owner) {
    event_sink_ = CXUEventListener<CXUEventListenerHelper>::Create(this);
    event_sink_->SetCallback(&CXUEventListenerHelper::Dispatch);
    destroy_sink_ = CXUElementDestroyListener<CXUEventListenerHelper>::Create(this);
    destroy_sink_->SetCallback(&CXUEventListenerHelper::OnElementDestroyed);
  }
  ~CXUEventListenerHelper() {
    RemoveAll();
    event_sink_->SetCallback(nullptr);
    destroy_sink_->SetCallback(nullptr);
  }
  CXUEventListenerHelper(const CXUEventListenerHelper&) = delete;
  CXUEventListenerHelper& operator=(const CXUEventListenerHelper&) = delete;

  void SetOwner(TOwner* owner) { owner_ = owner; }

  // A member function of the owner (or of a class derived from it).
  template <class D>
  BOOL AddHandler(xu::Element* element, uint32_t event_id, void (D::*handler)(xu::Event&)) {
    return AddHandler(element, event_id, Handler([handler](TOwner* owner, xu::Event& event) {
                        (static_cast<D*>(owner)->*handler)(event);
                      }));
  }
  // The same with the event number fixed at compile time.
  template <uint32_t kEventId, class D>
  BOOL AddHandler(xu::Element* element, void (D::*handler)(xu::Event&)) {
    return AddHandler(element, kEventId, handler);
  }
  // Any callable.
  BOOL AddHandler(xu::Element* element, uint32_t event_id, Handler handler) {
    if (!element || element->IsDestroyed() || !handler) return FALSE;
    const Key key(event_id, element);
    auto existing = handlers_.find(key);
    if (existing != handlers_.end()) {
      existing->second.handler = std::move(handler);
      return TRUE;
    }
    const uint32_t token = event_sink_->SubscribeTo(element, event_id);
    if (!token) return FALSE;
    handlers_[key] = Entry{std::move(handler), token};
    if (std::none_of(elements_.begin(), elements_.end(), [element](const Subscribed& s) { return s.element == element; })) {
      elements_.push_back(Subscribed{element, destroy_sink_->SubscribeTo(element)});
    }
    return TRUE;
  }

  void RemoveAll() {
    for (const auto& entry : handlers_) entry.first.second->Unsubscribe(entry.second.token);
    for (const Subscribed& subscribed : elements_) subscribed.element->RemoveDestroyListener(subscribed.destroy_token);
    handlers_.clear();
    elements_.clear();
  }

  size_t HandlerCount() const { return handlers_.size(); }
  size_t ElementCount() const { return elements_.size(); }

 private:
  using Key = std::pair<uint32_t, xu::Element*>;
  struct Entry {
    Handler handler;
    uint32_t token;
  };
  struct Subscribed {
    Ref<xu::Element> element;
    uint32_t destroy_token;
  };

  static int Dispatch(CXUEventListenerHelper* self, xu::Element* source, xu::Event& event) {
    const auto it = self->handlers_.find(Key(event.id, source));
    if (it == self->handlers_.end() || !self->owner_) return 0;
    Handler handler = it->second.handler;  // the handler may replace or remove its own entry
    handler(self->owner_, event);
    return 0;
  }

  static int OnElementDestroyed(CXUEventListenerHelper* self, xu::Element* element) {
    for (auto it = self->handlers_.begin(); it != self->handlers_.end();) {
      if (it->first.second == element) {
        element->Unsubscribe(it->second.token);
        it = self->handlers_.erase(it);
      } else {
        ++it;
      }
    }
    const auto held = std::find_if(self->elements_.begin(), self->elements_.end(),
                                   [element](const Subscribed& s) { return s.element == element; });
    if (held != self->elements_.end()) self->elements_.erase(held);
    return 0;
  }

  std::map<Key, Entry> handlers_;
  std::vector<Subscribed> elements_;
  Ref<CXUEventListener<CXUEventListenerHelper>> event_sink_;
  Ref<CXUElementDestroyListener<CXUEventListenerHelper>> destroy_sink_;
  TOwner* owner_;
};

// Turns window messages into calls of TOwner's handlers, keyed by message number. Attach it to
// the elements whose messages (and their children's) the owner wants.
template <class TOwner>
class CXUMessageListenerHelper {
 public:
  using Handler = std::function<int(TOwner* owner, xu::Element* source, xu::Message& message)>;

  explicit CXUMessageListenerHelper(TOwner* owner = nullptr) : owner_(owner) {
    sink_ = CXUMessageListener<CXUMessageListenerHelper>::Create(this);
    sink_->SetCallback(&CXUMessageListenerHelper::Dispatch);
  }
  ~CXUMessageListenerHelper() {
    DetachAll();
    sink_->SetCallback(nullptr);
  }
  CXUMessageListenerHelper(const CXUMessageListenerHelper&) = delete;
  CXUMessageListenerHelper& operator=(const CXUMessageListenerHelper&) = delete;

  void SetOwner(TOwner* owner) { owner_ = owner; }

  template <class D>
  void AddHandler(uint32_t message_id, int (D::*handler)(xu::Element*, xu::Message&)) {
    handlers_[message_id] = [handler](TOwner* owner, xu::Element* source, xu::Message& message) {
      return (static_cast<D*>(owner)->*handler)(source, message);
    };
  }
  void AddHandler(uint32_t message_id, Handler handler) { handlers_[message_id] = std::move(handler); }
  void RemoveHandlers() { handlers_.clear(); }

  // Starts listening to `element`'s messages; false for a missing or destroyed element.
  BOOL AttachTo(xu::Element* element) {
    if (!element || element->IsDestroyed()) return FALSE;
    for (const auto& source : sources_) {
      if (source.first == element) return TRUE;
    }
    const uint32_t token = sink_->AttachTo(element);
    if (!token) return FALSE;
    sources_.emplace_back(element, token);
    return TRUE;
  }
  void DetachAll() {
    for (const auto& source : sources_) source.first->RemoveMessageListener(source.second);
    sources_.clear();
  }

 private:
  static int Dispatch(CXUMessageListenerHelper* self, xu::Element* source, xu::Message& message) {
    const auto it = self->handlers_.find(message.id);
    if (it == self->handlers_.end() || !self->owner_) return 0;
    Handler handler = it->second;
    return handler(self->owner_, source, message);
  }

  std::map<uint32_t, Handler> handlers_;
  std::vector<std::pair<Ref<xu::Element>, uint32_t>> sources_;
  Ref<CXUMessageListener<CXUMessageListenerHelper>> sink_;
  TOwner* owner_;
};

// --- Look-up and creation ---------------------------------------------------------------------

// The child named `name` below `root` as a T (xu::Element for panels, pages, texts and pictures;
// xu::Button, xu::Edit, xu::CheckButton for check boxes and radio buttons, xu::RadioGroup,
// xu::Combo, xu::TabCtrl, xu::ListView). TRUE with the element in `out`; FALSE, `out` untouched,
// when a pointer is missing, nothing has that name, or it is of another kind.
template <class T>
BOOL FindChildAs(xu::Element* root, const wchar_t* name, Ref<T>* out) {
  if (!root || !name || !out) return FALSE;
  T* typed = dynamic_cast<T*>(root->Find(name));
  if (!typed) return FALSE;
  *out = typed;
  return TRUE;
}

// The settings window's tab control, "TabCtrl_Main".
BOOL FindTabCtrlMain(xu::Element* root, Ref<xu::TabCtrl>* out);

// Builds the element tree of a layout ("platformxtml:VOReduRozoGUISetting.xml|SyncDiskGUISetting")
// with the platform core's default layout context. S_OK with the root in `out`.
HRESULT CreateElementFromXtml(const std::wstring& layout_name, xu::Element* parent, Ref<xu::Element>* out);
