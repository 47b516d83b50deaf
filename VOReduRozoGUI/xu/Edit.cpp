/*
 * Single-line edit control. Text set from code brackets SetWindowTextW with changing_from_code_,
 * so EN_CHANGE raises no kEventEditChanged; user edits refresh text_ and raise it. Focus
 * notifications go through ReportFocus. TypeText feeds WM_CHAR messages to the control, or appends
 * to text_ directly when there is no handle.
 */
#include "VOReduRozoGUI/xu/Edit.h"

namespace xu {

Ref<Edit> Edit::Create() { return Ref<Edit>(new Edit()); }

void Edit::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  if (hwnd_) SendMessageW(hwnd_, EM_SETREADONLY, read_only, 0);
}

void Edit::SetText(const std::wstring& text) {
  if (destroyed_) return;
  text_ = text;
  if (hwnd_) {
    changing_from_code_ = true;
    SetWindowTextW(hwnd_, text.c_str());
    changing_from_code_ = false;
  }
}

std::wstring Edit::GetText() const {
  if (!hwnd_) return text_;
  const int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd_, &text[0], length + 1);
  // Cut to what GetWindowTextW copied; a failed copy gives an empty text.
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

bool Edit::TypeText(const std::wstring& text) {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled() || read_only_) return false;
  if (!hwnd_) {
    for (wchar_t c : text) {
      text_.push_back(c);
      // One kEventEditChanged per character, as typing into a live control would give.
      Fire(kEventEditChanged);
    }
    return true;
  }
  const int end = GetWindowTextLengthW(hwnd_);
  SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(end), end);  // type at the end
  for (wchar_t c : text) SendMessageW(hwnd_, WM_CHAR, c, 1);
  return true;
}

void Edit::Focus() {
  if (hwnd_) SetFocus(hwnd_);
}

HWND Edit::CreateHandle(HWND parent) {
  DWORD style = WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
  if (password_) style |= ES_PASSWORD;
  // A read-only state set before creation goes into the style; SetReadOnly covers a live control.
  if (read_only_) style |= ES_READONLY;
  return CreateControl(parent, L"EDIT", style, WS_EX_CLIENTEDGE);
}

bool Edit::OnCommand(WORD code) {
  switch (code) {
    case EN_CHANGE:
      if (!changing_from_code_) {
        text_ = GetText();
        Fire(kEventEditChanged);
      }
      return true;
    case EN_SETFOCUS:
      ReportFocus(true);
      return true;
    case EN_KILLFOCUS:
      ReportFocus(false);
      return true;
    default:
      return false;
  }
}

}  // namespace xu
