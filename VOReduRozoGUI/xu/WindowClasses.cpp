/*
 * Registers the toolkit's Win32 window classes, each only once and with the program's own icon.
 * Also keeps a process-wide map from control identifiers to elements. AssignControlId hands out
 * identifiers from 1000 upward, each one past the largest in use, and falls back to the lowest
 * free one from 1000 when that would pass 0xFFFF. ReleaseControlId frees an identifier, and
 * ElementOfControlId looks one up, giving null when it is not held.
 */
#include "VOReduRozoGUI/xu/WindowClasses.h"

#include <map>
#include <set>
#include <string>

#include "Util/ThisModule.h"

namespace xu {

const wchar_t kElementProperty[] = L"LumoXuElement";
const wchar_t kPaneClass[] = L"LumoXuPane";
const wchar_t kWindowClass[] = L"LumoXuWindow";
const wchar_t kMenuClass[] = L"LumoXuMenu";

namespace {

// Identifiers below this are the dialog manager's own (IDOK, IDCANCEL, ...).
const UINT kFirstControlId = 1000;

std::map<UINT, Element*>& ControlIds() {
  // The map is allocated and never deleted, so it stays usable during static destruction at exit.
  static auto* ids = new std::map<UINT, Element*>();
  return *ids;
}

}  // namespace

namespace {

// Callback for EnumResourceNamesW: stores the first name it is given through `found` and returns
// FALSE to stop the enumeration there.
BOOL CALLBACK TakeFirstIconGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = name;
  return FALSE;
}

// The program's icon, as Explorer shows it: the first icon group of the main module (none in a
// program without icons, which then gets the system's).
HICON ProgramIcon(int side) {
  HMODULE program = GetModuleHandleW(nullptr);
  LPWSTR first = nullptr;
  EnumResourceNamesW(program, RT_GROUP_ICON, &TakeFirstIconGroup, reinterpret_cast<LONG_PTR>(&first));
  // A program without an icon group leaves the class icon null, so the system's default icon is
  // used.
  if (!first) return nullptr;
  // With LR_SHARED the system owns the loaded icon, so the caller never destroys it.
  return static_cast<HICON>(LoadImageW(program, first, IMAGE_ICON, side, side, LR_SHARED));
}

}  // namespace

bool RegisterClassOnce(const wchar_t* name, WNDPROC procedure, UINT class_style) {
  static auto* registered = new std::set<std::wstring>();
  // A name this function registered before returns true without asking the system again.
  if (registered->count(name)) return true;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.style = class_style;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ThisModule();
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  window_class.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  window_class.lpszClassName = name;
  // A class that already exists counts as registered and is remembered like one registered here.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  registered->insert(name);
  return true;
}

bool IsPaintedKind(Kind kind) {
  switch (kind) {
    case Kind::kPanel:
    case Kind::kFlow:
    case Kind::kStatic:
    case Kind::kLink:
    case Kind::kImage:
    case Kind::kRadioGroup:
    case Kind::kTabCtrl:
    case Kind::kTabButton:
    case Kind::kListView:
    case Kind::kWindow:
      return true;
    default:
      return false;
  }
}

UINT AssignControlId(Element* element) {
  auto& ids = ControlIds();
  UINT id = kFirstControlId;
  // The next identifier follows the largest in use: ids {1000, 1003} give 1004. Gaps left by
  // released identifiers below the largest are only reused after the wrap.
  if (!ids.empty()) id = ids.rbegin()->first + 1;
  // After the wrap the scan starts at 1000 and takes the first free identifier: with 1000 to 1002
  // in use it picks 1003.
  if (id > 0xFFFF) {  // wrapped: take the first free identifier
    id = kFirstControlId;
    while (ids.count(id)) ++id;
  }
  ids[id] = element;
  return id;
}

void ReleaseControlId(UINT id) { ControlIds().erase(id); }

Element* ElementOfControlId(UINT id) {
  const auto it = ControlIds().find(id);
  return it == ControlIds().end() ? nullptr : it->second;
}

}  // namespace xu
