#include "framework/TimerService.h"
#include "Util/ThisModule.h"

namespace {

const wchar_t kTimerWindowClass[] = L"LumoTimerServiceWindow";

}  // namespace

CTimerService& CTimerService::Instance() {
  static CTimerService service;
  return service;
}

CTimerService::CTimerService() = default;

CTimerService::~CTimerService() {
  if (window_) {
    for (const auto& item : armed_) KillTimer(window_, item.first);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

bool CTimerService::EnsureWindow() {
  if (window_) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CTimerService::WindowProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kTimerWindowClass;
  RegisterClassExW(&wc);
  window_ = CreateWindowExW(0, kTimerWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ThisModule(), nullptr);
  if (!window_) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

bool CTimerService::SetTimeout(UINT delay_ms, COrvikTimer* callback, UINT id) {
  if (!callback || !EnsureWindow()) return false;
  EraseTimerCallback(callback, id);
  UINT_PTR cookie = ++next_cookie_;
  if (cookie == 0) cookie = ++next_cookie_;
  if (!SetTimer(window_, cookie, delay_ms, nullptr)) return false;
  cookies_[Key{callback, id}] = cookie;
  armed_[cookie] = Key{callback, id};
  return true;
}

void CTimerService::EraseTimerCallback(COrvikTimer* callback, UINT id) {
  auto it = cookies_.find(Key{callback, id});
  if (it == cookies_.end()) return;
  if (window_) KillTimer(window_, it->second);
  armed_.erase(it->second);
  cookies_.erase(it);
}

bool CTimerService::IsArmed(COrvikTimer* callback, UINT id) const {
  return cookies_.count(Key{callback, id}) != 0;
}

void CTimerService::OnTick(UINT_PTR cookie) {
  KillTimer(window_, cookie);
  auto it = armed_.find(cookie);
  if (it == armed_.end()) return;
  const Key key = it->second;
  armed_.erase(it);
  cookies_.erase(key);
  key.callback->OnTimer(key.id);  // may arm again
}

LRESULT CALLBACK CTimerService::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    auto* service = reinterpret_cast<CTimerService*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (service) {
      service->OnTick(wparam);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
