/*
 * Implements a password field as a plain frame window that owns a subclassed ES_PASSWORD edit.
 * Create only checks and copies the creation record. Start builds both windows, stores this
 * pointer in their GWLP_USERDATA, points the edit at EditProc, and applies the font, the centring
 * and the brush. Detach undoes all of this. EditProc refuses every message that would let the text
 * out, so the class's own reads go straight to the saved original procedure, edit_proc_. FrameProc
 * turns the edit's notifications into sink events and paints the frame.
 */
#include "services/safeedit/ZRSafeEdit/SafeEditControl.h"

#include <cstring>
#include <vector>

#include "Util/Digest.h"

namespace zrsafeedit {
namespace {

const wchar_t kFrameClass[] = L"ZRSafeEditFrame";
const int kEditId = 1;
// The edit's text limit; it also sizes the fixed buffers in GetPasswordBlock.
const int kMaxCharacters = 127;
HINSTANCE g_module = nullptr;

// Returns null before Start stores the pointer, and for the frame after Detach clears it.
CSafeEditControl* ControlOf(HWND window) {
  return reinterpret_cast<CSafeEditControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void CSafeEditControl::RegisterClasses(HINSTANCE module) {
  g_module = module;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CSafeEditControl::FrameProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.lpszClassName = kFrameClass;
  RegisterClassExW(&wc);
}

void CSafeEditControl::UnregisterClasses(HINSTANCE module) { UnregisterClassW(kFrameClass, module); }

CSafeEditControl::~CSafeEditControl() { Detach(0); }

// Returns 1 for a missing record, parent or callback, a size of 2 or less, or no password
// character; otherwise returns 0 and keeps a copy of the record.
int CSafeEditControl::Create(const ZRSafeEditCreateInfo* info) {
  if (!info || !IsWindow(info->parent) || !info->load_library_a || !info->send_message_a || info->width <= 2 ||
      info->height <= 2 || info->password_char == 0) {
    return 1;
  }
  info_ = *info;
  created_ = true;
  return 0;
}

int CSafeEditControl::Start() {
  // Start needs a successful Create and runs once while the frame exists: 1 means not created or
  // already started, 2 means no frame, 3 means no edit.
  if (!created_ || frame_) return 1;
  frame_ = CreateWindowExW(0, kFrameClass, L"", WS_CHILD | WS_CLIPCHILDREN, info_.left, info_.top, info_.width,
                           info_.height, info_.parent, nullptr, g_module, nullptr);
  if (!frame_) return 2;
  // This is set only after CreateWindowExW returns, so messages sent during creation find no
  // control.
  SetWindowLongPtrW(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 2, 2,
                          info_.width - 4, info_.height - 4, frame_, reinterpret_cast<HMENU>(kEditId), g_module,
                          nullptr);
  if (!edit_) {
    DestroyWindow(frame_);
    frame_ = nullptr;
    return 3;
  }
  SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // SetWindowLongPtrW returns the previous procedure, which every later internal call and
  // forwarded message uses.
  edit_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSafeEditControl::EditProc)));
  // Goes through edit_proc_ because EditProc swallows EM_SETPASSWORDCHAR.
  CallWindowProcW(edit_proc_, edit_, EM_SETPASSWORDCHAR, info_.password_char, 0);
  CallWindowProcW(edit_proc_, edit_, EM_SETLIMITTEXT, kMaxCharacters, 0);
  // If the font cannot be made, the edit keeps its default and CentreEditLine measures
  // DEFAULT_GUI_FONT instead.
  font_ = CreateFontIndirectW(&info_.font);
  if (font_) SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  CentreEditLine();
  back_brush_ = CreateSolidBrush(info_.back_colour);
  ShowWindow(frame_, SW_SHOWNA);
  return 0;
}

void CSafeEditControl::CentreEditLine() {
  // A single-line edit draws its text at the top of its area: in a field taller than a line the
  // edit is one line high, in the middle of the frame, as the other fields show their text.
  HDC dc = GetDC(edit_);
  if (!dc) return;
  HGDIOBJ old_font = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics = {};
  const BOOL measured = GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old_font);
  ReleaseDC(edit_, dc);
  const int inner = info_.height - 4;
  const int line = metrics.tmHeight + 2;
  if (!measured || line >= inner) return;
  // With a height of 30 the inner area is 26. A 16-pixel font gives an 18-pixel line at y = 2 +
  // (26 − 18) / 2 = 6.
  SetWindowPos(edit_, nullptr, 2, 2 + (inner - line) / 2, info_.width - 4, line, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSafeEditControl::Detach(int) {
  // The text is wiped while the edit still exists.
  if (edit_) Clear();
  sink_ = nullptr;
  if (frame_) {
    // Zeroed before destruction so that frame messages sent meanwhile reach no control.
    SetWindowLongPtrW(frame_, GWLP_USERDATA, 0);
    DestroyWindow(frame_);  // the edit goes with it
  }
  frame_ = nullptr;
  edit_ = nullptr;
  if (font_) DeleteObject(font_);
  if (back_brush_) DeleteObject(back_brush_);
  font_ = nullptr;
  back_brush_ = nullptr;
}

// The destructor then runs Detach.
void CSafeEditControl::Release() { delete this; }

void CSafeEditControl::SetSink(IZRSafeEditSink* sink) { sink_ = sink; }

void CSafeEditControl::Clear() {
  if (edit_) CallWindowProcW(edit_proc_, edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
}

int CSafeEditControl::GetTextLength() {
  // Reads through edit_proc_ because the subclass reports a length of 0.
  return edit_ ? static_cast<int>(CallWindowProcW(edit_proc_, edit_, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

HWND CSafeEditControl::GetWindow() { return edit_; }

void CSafeEditControl::SetFocus() {
  if (edit_) ::SetFocus(edit_);
}

// Expects edit_ to be set; its one caller checks it.
int CSafeEditControl::ReadText(wchar_t* buffer, int capacity) {
  return static_cast<int>(CallWindowProcW(edit_proc_, edit_, WM_GETTEXT, capacity, reinterpret_cast<LPARAM>(buffer)));
}

int CSafeEditControl::GetPasswordBlock(uint8_t block[16]) {
  if (!block) return 1;
  // 128 units hold the 127-character limit plus a terminator. 508 UTF-8 bytes suffice because no
  // UTF-16 unit needs more than 4.
  wchar_t text[kMaxCharacters + 1] = {};
  const int length = edit_ ? ReadText(text, kMaxCharacters + 1) : 0;
  char utf8[kMaxCharacters * 4 + 1] = {};
  const int bytes =
      length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof(utf8), nullptr, nullptr) : 0;
  // Empty text gives the digest of zero bytes.
  ComputeMd5(utf8, bytes > 0 ? static_cast<size_t>(bytes) : 0, block);
  SecureZeroMemory(text, sizeof(text));
  SecureZeroMemory(utf8, sizeof(utf8));
  return 0;
}

void CSafeEditControl::Notify(int code, WPARAM wparam, LPARAM lparam) {
  if (sink_) sink_->OnSafeEditEvent(code, wparam, lparam);
}

LRESULT CALLBACK CSafeEditControl::FrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CSafeEditControl* control = ControlOf(window);
  switch (message) {
    case WM_COMMAND:
      if (control && LOWORD(wparam) == kEditId) {
        switch (HIWORD(wparam)) {
          case EN_CHANGE: control->Notify(kSafeEditTextChanged); break;
          case EN_SETFOCUS: control->Notify(kSafeEditGotFocus); break;
          case EN_KILLFOCUS: control->Notify(kSafeEditLostFocus); break;
          default: break;
        }
      }
      return 0;
    // Sets the text background to match the returned brush so the typed characters sit on the same
    // colour.
    case WM_CTLCOLOREDIT:
      if (control && control->back_brush_) {
        SetBkColor(reinterpret_cast<HDC>(wparam), control->info_.back_colour);
        return reinterpret_cast<LRESULT>(control->back_brush_);
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      // Fixed fallback colours are used while no control is attached.
      HBRUSH frame = CreateSolidBrush(control ? control->info_.frame_colour : 0xD8E9EC);
      HBRUSH back = CreateSolidBrush(control ? control->info_.back_colour : 0xFFFFFF);
      FillRect(dc, &area, back);
      FrameRect(dc, &area, frame);
      DeleteObject(frame);
      DeleteObject(back);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // A click on the frame's border moves focus into the edit.
      if (control) control->SetFocus();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK CSafeEditControl::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CSafeEditControl* control = ControlOf(window);
  // Without a control this falls to DefWindowProcW, not the edit's procedure.
  if (!control) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    // The text never leaves the edit: no clipboard, no reading through messages, no unmasking,
    // no context menu (its Copy), no dragging it out.
    case WM_COPY:
    case WM_CUT:
    case WM_CONTEXTMENU:
      return 0;
    case WM_GETTEXT:
      // An empty string is written so the caller's buffer holds nothing left over.
      if (wparam > 0 && lparam) reinterpret_cast<wchar_t*>(lparam)[0] = L'\0';
      return 0;
    case WM_GETTEXTLENGTH:
      return 0;
    case EM_SETPASSWORDCHAR:
      return 0;
    case WM_KEYDOWN:
      // Enter produces a key-down event, then an enter event; the key still reaches the edit.
      control->Notify(kSafeEditKeyDown, wparam, lparam);
      if (wparam == VK_RETURN) control->Notify(kSafeEditEnterPressed);
      break;
    default:
      break;
  }
  return CallWindowProcW(control->edit_proc_, window, message, wparam, lparam);
}

}  // namespace zrsafeedit
