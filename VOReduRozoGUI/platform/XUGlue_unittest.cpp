/*
 * Checks the glue layer against real toolkit elements. Handler tables keep one entry per (event
 * number, element) pair, and they drop entries when the element is destroyed or the table ends.
 * Sinks do nothing without an owner or a callback. Message tables reach an element's children,
 * trace names follow their format, and typed look-up leaves the out place alone when it fails.
 * Each test builds its own elements and owner.
 */
#include "VOReduRozoGUI/platform/XUGlue.h"

#include <gtest/gtest.h>

#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Layout.h"
#include "VOReduRozoGUI/xu/Tab.h"

namespace {

using xu::Element;

// Records each handler call as "<which>:<event number>", so a test can compare exactly which
// handlers ran and in what order.
class Owner {
 public:
  void OnFirst(xu::Event& event) { calls.push_back("first:" + std::to_string(event.id)); }
  void OnSecond(xu::Event& event) { calls.push_back("second:" + std::to_string(event.id)); }
  std::vector<std::string> calls;
};

TEST(EventListenerHelperTest, OnePairOneEntryAndTheLastHandlerWins) {
  Owner owner;
  CXUEventListenerHelper<Owner> helper(&owner);
  Ref<Element> button = xu::Button::Create();
  EXPECT_TRUE(helper.AddHandler(button.get(), xu::kEventButtonClick, &Owner::OnFirst));
  // The compile-time form forwards to the run-time one, so this finds the existing (event,
  // element) key and only swaps its handler; it does not subscribe a second time.
  EXPECT_TRUE((helper.AddHandler<xu::kEventButtonClick>(button.get(), &Owner::OnSecond)));
  EXPECT_EQ(1u, helper.HandlerCount());
  EXPECT_EQ(1u, helper.ElementCount());
  EXPECT_EQ(1u, button->ListenerCount()) << "subscribed once";
  button->Fire(xu::kEventButtonClick);
  EXPECT_EQ((std::vector<std::string>{"second:4099"}), owner.calls);

  button->Fire(xu::kEventClick);  // no entry for this number
  EXPECT_EQ(1u, owner.calls.size());
  // A null element is refused before any subscription is tried.
  EXPECT_FALSE(helper.AddHandler(nullptr, 1, &Owner::OnFirst));
}

// Removing the element from its parent destroys it, and the destroy sink then erases both of its
// entries and drops the table's reference to it.
TEST(EventListenerHelperTest, ADestroyedElementLeavesTheTable) {
  Owner owner;
  CXUEventListenerHelper<Owner> helper(&owner);
  Ref<Element> parent = xu::CreateElement(xu::Kind::kPanel);
  Ref<Element> first = xu::CreateElement(xu::Kind::kStatic);
  parent->AppendChild(first.get());
  helper.AddHandler(first.get(), xu::kEventClick, &Owner::OnFirst);
  helper.AddHandler(first.get(), xu::kEventButtonClick, &Owner::OnFirst);
  parent->RemoveChild(first.get());  // destroys it
  EXPECT_EQ(0u, helper.HandlerCount());
  EXPECT_EQ(0u, helper.ElementCount());
  // Once the table's and this test's references are gone, the next element may be created at the
  // same address.
  first = nullptr;

  // Another element (perhaps at the same address) reaches only what was registered for it.
  Ref<Element> second = xu::CreateElement(xu::Kind::kStatic);
  parent->AppendChild(second.get());
  helper.AddHandler(second.get(), xu::kEventClick, &Owner::OnSecond);
  second->Fire(xu::kEventClick);
  second->Fire(xu::kEventButtonClick);
  // Only kEventClick was registered for the second element, so the button-click fire finds no key.
  // A surviving button-click entry of the first element would have matched here had the address
  // been reused.
  EXPECT_EQ((std::vector<std::string>{"second:1"}), owner.calls);
}

TEST(EventListenerHelperTest, RemoveAllUnsubscribesAndLetsTheElementsGo) {
  Owner owner;
  Ref<Element> button = xu::Button::Create();
  {
    CXUEventListenerHelper<Owner> helper(&owner);
    helper.AddHandler(button.get(), xu::kEventButtonClick, &Owner::OnFirst);
    EXPECT_EQ(2, button->RefCount()) << "the table holds the element";
    helper.RemoveAll();
    // RemoveAll unsubscribes and clears elements_, which releases the Subscribed reference, so
    // only the test's reference remains.
    EXPECT_EQ(1, button->RefCount());
    EXPECT_EQ(0u, button->ListenerCount());
    helper.AddHandler(button.get(), xu::kEventButtonClick, &Owner::OnFirst);
  }  // the table's end removes what it still holds
  // The destructor's RemoveAll unsubscribed the re-added entry, so the fire below reaches no
  // handler.
  EXPECT_EQ(0u, button->ListenerCount());
  button->Fire(xu::kEventButtonClick);
  EXPECT_TRUE(owner.calls.empty());
}

TEST(ListenerSinkTest, ASinkWithoutCallbackOrOwnerDoesNothing) {
  Owner owner;
  Ref<CXUEventListener<Owner>> sink = CXUEventListener<Owner>::Create(&owner);
  xu::Event event;
  event.id = 7;
  // No callback is set yet, so Call answers 0 without calling anything.
  EXPECT_EQ(0, sink->OnXUEvent(nullptr, event));
  // A lambda without captures converts to the sink's plain function-pointer Callback type, and its
  // 5 is passed back unchanged.
  sink->SetCallback([](Owner* o, Element*, xu::Event& e) {
    o->OnFirst(e);
    return 5;
  });
  EXPECT_EQ(5, sink->OnXUEvent(nullptr, event));
  // Without an owner the callback is skipped, so owner.calls keeps only the one entry from the
  // call above.
  sink->SetOwner(nullptr);
  EXPECT_EQ(0, sink->OnXUEvent(nullptr, event));
  EXPECT_EQ((std::vector<std::string>{"first:7"}), owner.calls);

  // A late call from the toolkit after the owner cleared its sink reaches nobody.
  Ref<Element> element = xu::CreateElement(xu::Kind::kStatic);
  sink->SetOwner(&owner);
  // The subscription's lambda holds a reference to the sink, so clearing the callback, not
  // dropping the sink, is what silences it.
  sink->SubscribeTo(element.get(), xu::kEventClick);
  sink->SetCallback(nullptr);
  element->Fire(xu::kEventClick);
  EXPECT_EQ(1u, owner.calls.size());
}

// Records the source element's name and the message flag of each focus message.
class MessageOwner {
 public:
  int OnFocus(Element* source, xu::Message& message) {
    seen.emplace_back(source->Name(), message.flag);
    return 0;
  }
  std::vector<std::pair<std::wstring, uint32_t>> seen;
};

TEST(MessageListenerHelperTest, MessagesOfAnElementAndItsChildrenReachTheHandlerOfTheirNumber) {
  MessageOwner owner;
  CXUMessageListenerHelper<MessageOwner> helper(&owner);
  helper.AddHandler(xu::kMessageFocusChanged, &MessageOwner::OnFocus);
  Ref<Element> panel = xu::CreateElement(xu::Kind::kPanel);
  Ref<Element> edit = xu::CreateElement(xu::Kind::kStatic);
  edit->SetName(L"PSW");
  panel->AppendChild(edit.get());
  EXPECT_TRUE(helper.AttachTo(panel.get()));
  // AttachTo first scans sources_ for the element, so the second call answers TRUE without adding
  // a listener; otherwise the one message would be recorded twice.
  EXPECT_TRUE(helper.AttachTo(panel.get())) << "attaching twice listens once";
  xu::Message focus;
  focus.id = xu::kMessageFocusChanged;
  focus.flag = 1;
  // The message comes from the child, and the listener on the panel covers its children, so
  // OnFocus sees the edit, named PSW, as the source.
  edit->SendMessageToListeners(focus);
  xu::Message other;
  other.id = xu::kMessageFocusSet;
  // kMessageFocusSet has no handler, so Dispatch answers 0 and nothing is recorded.
  edit->SendMessageToListeners(other);
  EXPECT_EQ((std::vector<std::pair<std::wstring, uint32_t>>{{L"PSW", 1}}), owner.seen);
  // DetachAll removes the listener from the panel, so the resent focus message is not seen.
  helper.DetachAll();
  edit->SendMessageToListeners(focus);
  EXPECT_EQ(1u, owner.seen.size());
}

TEST(TraceTest, TraceNamesCarryTheMethodAndTheCallbacksAddress) {
  // The address is written in lower-case hex, with 0x1a2b giving "1a2b".
  EXPECT_EQ(L"*.COMSINK-OnMessage<Addr-0x1a2b>", CXUTraceScope::TraceName("OnMessage", reinterpret_cast<const void*>(0x1a2b)));
}

TEST(LookUpTest, FindChildAsGivesTheTypedElementOrLeavesTheOutPlace) {
  Ref<Element> root = xu::CreateElement(xu::Kind::kPanel);
  Ref<Element> tabs = xu::CreateElement(xu::Kind::kTabCtrl);
  tabs->SetName(L"TabCtrl_Main");
  root->AppendChild(tabs.get());
  Ref<xu::TabCtrl> found;
  EXPECT_TRUE(FindTabCtrlMain(root.get(), &found));
  EXPECT_EQ(tabs.get(), found.get());
  Ref<xu::Button> button;
  // The element exists but is not a xu::Button, so dynamic_cast fails, FALSE comes back and the
  // out place stays empty.
  EXPECT_FALSE(FindChildAs(root.get(), L"TabCtrl_Main", &button)) << "another kind";
  EXPECT_FALSE(button);
  // Seeding the out place with tabs shows that a failed look-up does not reset it.
  Ref<Element> kept = tabs;
  EXPECT_FALSE(FindChildAs(root.get(), L"Missing", &kept));
  EXPECT_EQ(tabs.get(), kept.get()) << "the out place stays as it was";
  // A null root and a null name each return FALSE before Find is called.
  EXPECT_FALSE(FindChildAs<Element>(nullptr, L"TabCtrl_Main", &kept));
  EXPECT_FALSE(FindChildAs<Element>(root.get(), nullptr, &kept));
}

}  // namespace
