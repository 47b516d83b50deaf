#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The secure password edit of the suite's sign-on component, ZRSafeEdit.dat: a password box on
// a window of ours from which the program reads only the length of the typed text and a
// 16-byte password block (the MD5 digest of the text in UTF-8) that the login control takes.
// The module exports
//   int ZREGetModule(IZRSafeEdit** edit);   // C name and calling convention; 0 on success
// Everything runs on the thread of the parent window (the GUI thread).

// What the windows hear from the edit.
class IZRSafeEditSink {
 public:
  virtual void OnSafeEditEvent(int code, WPARAM wparam, LPARAM lparam) = 0;

 protected:
  ~IZRSafeEditSink() = default;
};

// Notice codes of OnSafeEditEvent.
enum ZRSafeEditNotice : int {
  kSafeEditTextChanged = 1,
  kSafeEditGotFocus = 2,    // the windows check Caps Lock on 2 and 7
  kSafeEditLostFocus = 3,
  kSafeEditEnterPressed = 4,
  kSafeEditKeyDown = 7,     // wparam: the virtual key
};

// How the edit is made: 132 bytes on the 32-bit build the product ships.
struct ZRSafeEditCreateInfo {
  HWND parent;
  FARPROC load_library_a;  // the platform's LoadLibraryA
  FARPROC send_message_a;  // the platform's SendMessageA
  int32_t left;            // in the parent's client coordinates
  int32_t top;
  int32_t width;
  int32_t height;
  uint16_t password_char;  // '*'
  COLORREF frame_colour;   // 0xD8E9EC
  COLORREF back_colour;    // 0xFFFFFF
  LOGFONTW font;
};

#if !defined(_WIN64)
static_assert(sizeof(ZRSafeEditCreateInfo) == 132, "the creation record is 132 bytes");
static_assert(offsetof(ZRSafeEditCreateInfo, load_library_a) == 4 && offsetof(ZRSafeEditCreateInfo, send_message_a) == 8 &&
                  offsetof(ZRSafeEditCreateInfo, left) == 12 && offsetof(ZRSafeEditCreateInfo, height) == 24 &&
                  offsetof(ZRSafeEditCreateInfo, password_char) == 28 &&
                  offsetof(ZRSafeEditCreateInfo, frame_colour) == 32 &&
                  offsetof(ZRSafeEditCreateInfo, back_colour) == 36 && offsetof(ZRSafeEditCreateInfo, font) == 40,
              "creation record fields in order");
#endif
static_assert(sizeof(LOGFONTW) == 92, "the record's font is a LOGFONTW");

// The edit object. Slots 0 to 3 are where the component keeps them; the rest serve the windows.
class IZRSafeEdit {
 public:
  virtual int Create(const ZRSafeEditCreateInfo* info) = 0;   // 0: 0 on success
  virtual void Detach(int reserved) = 0;                      // 1: the edit's windows go
  virtual void Release() = 0;                                 // 2: the object goes
  virtual int Start() = 0;                                    // 3: shows the edit; 0 on success
  virtual void SetSink(IZRSafeEditSink* sink) = 0;            // 4
  virtual void Clear() = 0;                                   // 5
  virtual int GetTextLength() = 0;                            // 6: characters typed
  virtual HWND GetWindow() = 0;                               // 7: the edit's own window
  virtual void SetFocus() = 0;                                // 8
  // 9: the 16-byte password block of the typed text; 0 on success (also for an empty text).
  virtual int GetPasswordBlock(uint8_t block[16]) = 0;

 protected:
  ~IZRSafeEdit() = default;
};

using ZREGetModuleFn = int (*)(IZRSafeEdit** edit);
