/*
 * Builds the program's modal message box from a layout. Show fills in the picture, title, text and
 * caption, then adds one button per caller entry, storing that entry's identifier in the button's
 * data, and runs the window modally over the parent. OnButton reads the clicked button's
 * identifier into result_, drops every handler and closes the window. Closing ends RunModal, so
 * Show can return that result. Any other way of closing leaves result_ at -1.
 */
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/MsgBox.h"

#include "VOReduRozoGUI/tessel/Data.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

const wchar_t kMsgBoxLayout[] = L"platformxtml:VOReduRozoTrayMenu.xml|MyMsgBox";

namespace {
const wchar_t kWarningPicture[] = L"commonres:Icon\\icon_warn(big).png";
// Where the text goes when there is no title: the title's place.
const double kTextInTitlePlace = 10.0;
}  // namespace

SyncDiskMsgBox::~SyncDiskMsgBox() = default;

bool SyncDiskMsgBox::AddButton(xu::Element* list, const MsgBoxButton& button) {
  Ref<tessel::RefObject> object;
  // A missing list or a failed creation gives false, and Show then takes down the half-built box.
  if (!list || FAILED(xu::CreateObject(L"Button", &object))) return false;
  Ref<xu::Button> element(dynamic_cast<xu::Button*>(object.get()));
  if (!element) return false;
  Ref<tessel::CWNData> data = tessel::Data::CreateWNData();
  data->SetInt(L"ID", button.id);
  if (!list->AppendChild(element.get())) return false;
  element->SetSize(kButtonWidth, kButtonHeight);
  element->SetMargins({kButtonGap, 0, 0, 0});
  element->SetStyle(L"button");
  element->SetData(data.get());
  element->SetText(button.text);
  return AddHandler(element.get(), xu::kEventButtonClick, &SyncDiskMsgBox::OnButton) != FALSE;
}

int32_t SyncDiskMsgBox::Show(xu::Element* parent, const wchar_t* text, const wchar_t* title, const wchar_t* caption,
                             const MsgBoxButton* buttons, size_t count) {
  // Reset on every call, so a box that is reused and then closed without a click still returns -1.
  result_ = -1;
  if (!CreateFromXtml(kMsgBoxLayout, parent, L"")) return -1;
  Ref<xu::Window> window = window_;
  window->SetCaption(caption ? caption : L"");
  xu::Element* root = window.get();
  if (xu::Element* image = root->Find(L"Image")) image->SetImage(kWarningPicture);
  // A null title and an empty title both count as none: the title element is hidden and the text
  // moves up to the title's place (y 10, as the tests check).
  const bool has_title = title && *title;
  if (xu::Element* title_element = root->Find(L"Title")) {
    if (has_title) {
      title_element->SetText(title);
    } else {
      title_element->Show(false);
    }
  }
  if (xu::Element* text_element = root->Find(L"Text")) {
    text_element->SetText(text ? text : L"");
    if (!has_title) text_element->SetLayoutValue(kTextInTitlePlace);
  }
  xu::Element* list = root->Find(L"BtnList");
  for (size_t i = 0; i < count; ++i) {
    if (!AddButton(list, buttons[i])) {
      // A half-built box is never shown.
      RemoveAllHandlers();
      window->Close();
      window_ = nullptr;
      return -1;
    }
  }
  // The layout is refreshed after the buttons are added, so the panel's size includes them; the
  // window then takes that size.
  RefreshWindowElement(root);
  if (xu::Element* panel = root->Find(L"Panel")) {
    const SIZE size = panel->GetSize();
    window->SetSize(size.cx, size.cy);
  }
  window->RunModal(parent ? parent->WindowHandle() : nullptr);
  // Handlers are dropped again here because the close box or Escape ends the run without passing
  // through OnButton.
  RemoveAllHandlers();
  window_ = nullptr;
  return result_;
}

void SyncDiskMsgBox::OnButton(xu::Event& event) {
  if (event.id == xu::kEventButtonClick) {
    int64_t id = -1;
    tessel::CWNData* data = event.source ? event.source->GetData() : nullptr;
    // A button without an "ID" entry gives -1, the same result as a close.
    result_ = data && data->GetInt(L"ID", &id) ? static_cast<int32_t>(id) : -1;
  }
  RemoveAllHandlers();
  if (window_) window_->Close();
}
