#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "VOReduRozoGUI/xu/Value.h"

namespace xu {

class Element;

// Event numbers the toolkit raises. Contract rules the program's windows rely on:
//  - kEditChanged only for the user's edits, never when code sets an edit's text;
//  - kRadioGroupChanged only when the group's selected button really changes;
//  - TabCtrl::Select always raises kTabChanged, also for the tab already selected;
//  - setting a check or radio state from code raises kCheckChanged only when it changes;
//  - combo items stay until RemoveAll.
enum EventId : uint32_t {
  kEventClick = 1,                // a click on a static text, link, picture or panel
  kEventCloseRequest = 256,       // a window is asked to close; set "bCancelClose" to 1 to refuse
  kEventCheckChanged = 352,       // a check box's or radio button's state changed
  kEventComboSelChanged = 384,    // a combo box's selected item changed
  kEventComboChanged = 385,       // a combo box's text or selected item changed
  kEventComboItemDeleted = 387,   // the user deleted an item from the drop-down; "pItem" holds it
  kEventComboDropDown = 390,      // a combo box's drop-down list opens
  kEventEditChanged = 448,        // the user changed an edit's text
  kEventRadioGroupChanged = 640,  // a radio group's selected button changed
  kEventTabChanged = 864,         // a tab was selected; "pTabButton" holds the tab button
  kEventListItemClick = 1162,     // a list-view row was clicked; "nItem" holds its index
  kEventEnd = 4098,               // a window or popup menu ends
  kEventButtonClick = 4099,       // a button or a popup-menu item was clicked
  kEventOwnCloseRequest = 4114,   // a window's close box, after a close request nobody refused
};

// An event as listeners see it: its number, the element it happened to, and named properties.
struct Event {
  uint32_t id = 0;
  Element* source = nullptr;
  std::map<std::wstring, Value> props;

  void SetProperty(const std::wstring& name, const Value& value) { props[name] = value; }
  Value GetProperty(const std::wstring& name) const {
    const auto it = props.find(name);
    return it == props.end() ? Value() : it->second;
  }
};

using EventListener = std::function<void(Event& event)>;
using DestroyListener = std::function<void(Element* element)>;

// Window messages that message listeners receive, from an element and from everything inside it.
enum MessageId : uint32_t {
  kMessageFocusSet = 105,        // an element took the keyboard focus (flag 1)
  kMessageFocusChanged = 1003,   // an element's focus changed: flag 1 gained, 0 lost
  kMessageEscape = 0x38A,        // the Escape key was pressed in a window
};

// The record a message listener receives. The fifth 32-bit word is the message's flag.
struct Message {
  uint32_t id = 0;
  uint32_t reserved[3] = {0, 0, 0};
  uint32_t flag = 0;
};
static_assert(offsetof(Message, flag) == 16, "the flag is the record's fifth word");

// A listener's answer: nonzero when it handled the message (the toolkit then stops passing it on).
using MessageListener = std::function<int(Element* source, Message& message)>;

}  // namespace xu
