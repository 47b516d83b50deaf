#pragma once

#include <windows.h>

#include <cstdint>

#include "services/safeedit/SafeEditInterfaces.h"

// Our secure password edit, standing in for the suite's: a frame window of the record's size
// (painted in the frame colour) holding an ES_PASSWORD edit. The edit never hands its text out:
// copying and cutting are refused, the text cannot be read through window messages and the
// password character cannot be switched off; the program gets the length and the MD5 digest of
// the UTF-8 text. GUI thread (the parent's).
namespace zrsafeedit {

class CSafeEditControl final : public IZRSafeEdit {
 public:
  CSafeEditControl() = default;
  ~CSafeEditControl();

  int Create(const ZRSafeEditCreateInfo* info) override;
  void Detach(int reserved) override;
  void Release() override;
  int Start() override;
  void SetSink(IZRSafeEditSink* sink) override;
  void Clear() override;
  int GetTextLength() override;
  HWND GetWindow() override;
  void SetFocus() override;
  int GetPasswordBlock(uint8_t block[16]) override;

  // Registers and unregisters the frame's window class (module attach and detach).
  static void RegisterClasses(HINSTANCE module);
  static void UnregisterClasses(HINSTANCE module);

 private:
  static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Notify(int code, WPARAM wparam = 0, LPARAM lparam = 0);
  // Makes the edit one line high in the middle of the frame.
  void CentreEditLine();
  // The text through the edit's own procedure (our subclass refuses to give it out).
  int ReadText(wchar_t* buffer, int capacity);

  ZRSafeEditCreateInfo info_ = {};
  bool created_ = false;
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC edit_proc_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH back_brush_ = nullptr;
  IZRSafeEditSink* sink_ = nullptr;
};

}  // namespace zrsafeedit
