/*
 * Test helpers over the toolkit: they act on elements the way a user would, forward a queue of
 * modal actions to Window, and encode bitmaps as PNG through WIC. They also capture windows and
 * popup menus to files, pump messages until a condition holds or a deadline passes, and set up a
 * platform from an in-memory package for each test. The capture helpers wait through PumpUntil, so
 * they dispatch the thread's messages, each first offered to PreTranslateMessage, while waiting.
 * ScopedTestPlatform mounts the package and its configured file systems, then runs the
 * configuration steps; its destructor shuts the toolkit down before the platform.
 */
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

#include <wincodec.h>

#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/Package.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

namespace xu {
namespace test {

namespace {

// Releasing and nulling the pointer releases each COM object at most once, whichever step of
// EncodePng failed.
template <class T>
void SafeRelease(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// A path counts as absolute when it has at least three characters and a colon second, as in
// C:\dir. UNC and relative paths do not count.
bool IsAbsolute(const std::wstring& path) { return path.size() >= 3 && path[1] == L':'; }

}  // namespace

void OnModal(std::function<void(Window&)> action) { Window::QueueModalActionForTesting(std::move(action)); }
size_t PendingModalActions() { return Window::PendingModalActionsForTesting(); }
void ClearModalActions() { Window::ClearModalActionsForTesting(); }

// A null element makes this helper and the others below return false, or do nothing.
bool Click(Element* element) { return element && element->Click(); }

bool TypeText(Element* element, const std::wstring& text) {
  if (!element) return false;
  if (auto* edit = element->As<Edit>()) return edit->TypeText(text);
  if (auto* combo = element->As<Combo>()) return combo->TypeText(text);
  return false;
}

// The index selects a combo item, a list item, a tab page, or the index-th radio of a group.
bool Select(Element* element, int index) {
  if (!element) return false;
  if (auto* combo = element->As<Combo>()) return combo->UserSelect(index);
  if (auto* list = element->As<ListView>()) return list->ClickItem(index);
  if (auto* tabs = element->As<TabCtrl>()) {
    const std::vector<TabButton*> buttons = tabs->TabButtons();
    return index >= 0 && index < static_cast<int>(buttons.size()) && buttons[static_cast<size_t>(index)]->Click();
  }
  if (element->kind() == Kind::kRadioGroup) {
    int seen = 0;
    // Walks the descendants depth-first in pre-order, counting radios in `seen`. Index 2 picks the
    // third radio met, even one nested inside panels.
    std::function<Element*(Element*)> nth = [&](Element* at) -> Element* {
      for (const Ref<Element>& child : at->Children()) {
        if (child->kind() == Kind::kRadio && seen++ == index) return child.get();
        if (Element* found = nth(child.get())) return found;
      }
      return nullptr;
    };
    Element* radio = nth(element);
    return radio && radio->Click();
  }
  return false;
}

bool SelectByName(Element* element, const std::wstring& name) {
  // Only radio groups and tab strips select by name, by clicking the named descendant.
  if (!element || (element->kind() != Kind::kRadioGroup && element->kind() != Kind::kTabCtrl)) return false;
  return Click(element->Find(name));
}

bool DeleteComboItem(Element* element, int index) {
  auto* combo = element ? element->As<Combo>() : nullptr;
  return combo && combo->UserDeleteItem(index);
}

bool OpenCombo(Element* element) {
  auto* combo = element ? element->As<Combo>() : nullptr;
  return combo && combo->UserOpen();
}

// Builds a fresh event with the given id and properties and fires it at the element.
void Fire(Element* element, uint32_t event_id, std::vector<std::pair<std::wstring, Value>> props) {
  if (!element) return;
  Event event;
  event.id = event_id;
  for (auto& prop : props) event.SetProperty(prop.first, prop.second);
  element->Fire(event);
}

Element* FindIn(Element* root, const std::wstring& name) { return root ? root->Find(name) : nullptr; }

bool EncodePng(HBITMAP bitmap, bool with_alpha, std::string* png) {
  if (!bitmap || !png) return false;
  IWICImagingFactory* factory = nullptr;
  IWICBitmap* source = nullptr;
  IStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format = with_alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  // Initialises COM for WIC. CoUninitialize runs only when this call succeeded, which includes
  // S_FALSE, so calls stay balanced on a thread that already had COM.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Each step runs only when the one before succeeded. The pointers of steps never reached stay
  // null, which SafeRelease skips.
  bool ok =
      SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr,
                                                 with_alpha ? WICBitmapUsePremultipliedAlpha : WICBitmapIgnoreAlpha, &source)) &&
      SUCCEEDED(source->GetSize(&width, &height)) && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
      SUCCEEDED(frame->WriteSource(source, nullptr)) && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  if (ok) {
    STATSTG stat = {};
    LARGE_INTEGER zero = {};
    // Stat gives the encoded size. The stream is sought back to its start because writing left its
    // position at the end.
    ok = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    if (ok) {
      // The buffer is sized exactly and filled in one read; a short read counts as failure.
      png->assign(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
      ULONG read = 0;
      ok = SUCCEEDED(stream->Read(&(*png)[0], static_cast<ULONG>(png->size()), &read)) && read == png->size();
    }
  }
  SafeRelease(frame);
  SafeRelease(encoder);
  SafeRelease(stream);
  SafeRelease(source);
  SafeRelease(factory);
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

namespace {

BOOL CALLBACK FindChildToPaint(HWND child, LPARAM found) {
  // Skips hidden windows and keeps the enumeration going (TRUE) until one with an update region is
  // found.
  if (!IsWindowVisible(child) || !GetUpdateRect(child, nullptr, FALSE)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

// True when `window` has an update region, or one of its visible descendants has.
bool HasSomethingToPaint(HWND window) {
  if (GetUpdateRect(window, nullptr, FALSE)) return true;
  bool pending = false;
  // EnumChildWindows visits all descendants, not only direct children.
  EnumChildWindows(window, &FindChildToPaint, reinterpret_cast<LPARAM>(&pending));
  return pending;
}

}  // namespace

bool WaitUntilShown(HWND window, DWORD timeout_ms) {
  if (!window) return false;
  // A window destroyed meanwhile ends the wait at once.
  PumpUntil([&] { return !IsWindow(window) || (IsWindowVisible(window) && !HasSomethingToPaint(window)); }, timeout_ms);
  // Checked again after the pump, because PumpUntil's result alone does not tell a destroyed
  // window from a painted one.
  return IsWindow(window) && IsWindowVisible(window) && !HasSomethingToPaint(window);
}

bool Capture(HWND window, const std::wstring& png_path) {
  if (!WaitUntilShown(window)) return false;
  // The whole window, frame and caption included: the captions carry Chinese texts too.
  RECT bounds;
  if (!GetWindowRect(window, &bounds)) return false;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return false;
  // Makes the frame, client area and children paint now, so the copy shows current pixels.
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC window_dc = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The window DC's origin is the window's top-left corner, so the copy includes the frame.
  BitBlt(memory, 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
  // The bitmap is deselected before the DC is deleted, so it is selected in no DC when it is
  // encoded.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(window, window_dc);
  std::string png;
  const bool encoded = EncodePng(bitmap, false, &png);
  DeleteObject(bitmap);
  if (!encoded) return false;
  // CREATE_ALWAYS replaces an existing file.
  HANDLE file = CreateFileW(png_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  CloseHandle(file);
  return ok;
}

bool CaptureMenu(const std::function<Ref<PopupMenu>()>& open, const std::wstring& png_path, DWORD timeout_ms) {
  // Opens and captures the menu again until one capture succeeds or timeout_ms has passed since
  // the start. The unsigned subtraction stays correct across GetTickCount's wrap.
  const DWORD start = GetTickCount();
  for (;;) {
    Ref<PopupMenu> menu = open();
    // A menu that fails to open ends the attempt at once, without a retry.
    if (!menu || !menu->IsOpen()) return false;
    // Capture pumps messages while it waits for the menu to show: a menu that closes in that time
    // leaves no window to capture.
    const bool captured = Capture(menu->OwnHandle(), png_path);
    // The menu is closed whether or not the capture worked, so the next attempt opens a fresh one.
    menu->Close();
    if (captured) return true;
    if (GetTickCount() - start > timeout_ms) return false;
  }
}

// Each round drains every waiting message before testing `done`, so `done` is tested at least once
// even with a timeout of 0. Between rounds it waits up to 10 ms, or less when input arrives.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Messages the toolkit takes, such as Tab, Enter and menu keys, are not translated or
      // dispatched.
      if (!PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

ScopedTestPlatform::ScopedTestPlatform(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Only one platform object may exist at a time; when creating it fails, error_ is set and setup
  // stops.
  if (FAILED(tessel::CreatePlatformObject(&platform_))) {
    error_ = L"a platform object exists already";
    return;
  }
  std::wstring why;
  if (!tessel::CoreCenter::InitPlatform(tessel::BuildPackageBytes(entries), &why)) {
    error_ = why;
    return;
  }
  const tessel::XmlNode* config = tessel::CoreCenter::GetPlatformTpc();
  // The package itself is mounted first, under the configuration's name, or "platform" when it has
  // none.
  tessel::FS::AddFileSystem(tessel::FS::kPackageFolder, config->AttributeOr(L"name", L"platform"), L"");
  if (const tessel::XmlNode* list = config->Child(L"file-systems")) {
    for (const auto& entry : list->children) {
      const std::wstring type = entry->AttributeOr(L"type", L"");
      const std::wstring path = entry->AttributeOr(L"path", L"");
      const int kind = type == L"windows" ? tessel::FS::kDiskFolder : tessel::FS::kPackageFolder;
      // Disk folders with relative paths are skipped without an error.
      if (kind == tessel::FS::kDiskFolder && !IsAbsolute(path)) continue;
      if (!tessel::FS::AddFileSystem(kind, entry->AttributeOr(L"name", L""), path)) {
        error_ = L"cannot mount " + entry->AttributeOr(L"name", L"");
        return;
      }
    }
  }
  // These steps run only when the configuration has the matching section. A later failure
  // overwrites an earlier message, so error_ names the last one.
  if (config->Child(L"i18n") && !tessel::Boot::InitPlatformI18NConfig()) error_ = L"string bundles";
  if (config->Child(L"core") && !tessel::Boot::InitPlatformCoreConfig()) error_ = L"core configuration";
  // The toolkit configuration runs in every case, even after an earlier step failed.
  if (!InitPlatformXUConfig()) error_ = L"toolkit configuration";
}

ScopedTestPlatform::~ScopedTestPlatform() {
  // Shuts down the toolkit first and the platform second, the reverse of set-up.
  ShutdownToolkit();
  if (platform_) platform_->Shutdown();
}

std::string ReadTestFile(const std::wstring& path) {
  std::string text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing or unreadable file gives an empty string.
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

}  // namespace test
}  // namespace xu
