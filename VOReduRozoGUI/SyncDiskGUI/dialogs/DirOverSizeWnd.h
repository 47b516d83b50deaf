#pragma once

#include <cstdint>
#include <string>

#include "VOReduRozoGUI/platform/XUWindow.h"

class ITrayHost;

extern const wchar_t kDirSizeOverLayout[];  // "platformxtml:VOReduRozoTrayMenu.xml|DirSizeOver"

// The modal notice that an item cannot be synchronised because the account's space is used
// up: by account, how much space is left and how large the item is, a link to the web page
// about space, and one button to acknowledge. The tray controller makes it on event 352, sets
// the item's size, opens it from kDirSizeOverLayout (no parent, empty caption) and destroys it
// once Open returns.
//
// GUI thread only. The host (the account, the space figures, the web page) is not owned.
class CDirOverSizeWnd : public CXUWindow {
 public:
  explicit CDirOverSizeWnd(ITrayHost* host) : host_(host) {}
  ~CDirOverSizeWnd() override;

  void set_item_size(uint64_t bytes) { item_size_ = bytes; }
  uint64_t item_size() const { return item_size_; }

  BOOL OnCreated() override;
  void OnEnd(xu::Event& event) override;

 private:
  void OnKnown(xu::Event& event);
  void OnSpaceLink(xu::Event& event);

  ITrayHost* host_;
  Ref<xu::Element> known_;
  Ref<xu::Element> title_;
  Ref<xu::Element> dir_size_;
  Ref<xu::Element> link_;
  uint64_t item_size_ = 0;
};

// The free space the description shows: total - used, 0 when a report gives more used than total.
uint64_t FreeSpace(uint64_t used, uint64_t total);
