/*
 * Reads the visible windows of a named program from outside it and drives its folder-missing
 * dialog. FindShownWindows enumerates the top-level windows into a TopSearch and keeps the visible
 * ones whose process image file name matches. It then reads each window's caption and the texts of
 * its visible descendants with WM_GETTEXT, each sent under a 2-second timeout. AnswerFolderLost
 * uses the same child walk and text reads to find the dialog's radio buttons and OK button, clicks
 * them with BM_CLICK, and waits for the dialog to go.
 */
#include "tools/lumorun/ShownWindows.h"

#include <algorithm>
#include <map>

#include "Util/CodePage.h"

namespace {

// A window of another process answers within this time or is taken as hung.
const UINT kAnswerMs = 2000;

// Accepts either separator: "C:\x\Lumo.exe" and "C:/x/Lumo.exe" both give "Lumo.exe", and a bare
// name is returned as it is.
std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Empty when the process cannot be opened or its path cannot be read; an empty name then never
// matches a non-empty program name.
std::wstring ProgramOfProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::wstring();
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
  CloseHandle(process);
  return ok ? FileNameOf(path) : std::wstring();
}

// Asked by message, not GetWindowTextW: for a window of another process that reads only a
// caption, and the parts of Lumo's windows answer the message with what they show.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  // A hung window or a zero length gives empty text, and WM_GETTEXT is not sent.
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &length) || length == 0) {
    return std::wstring();
  }
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                           kAnswerMs, &copied)) {
    return std::wstring();
  }
  // The copied count excludes the terminator; the min keeps the result within the buffer, less its
  // terminator, even if the window reports more.
  text.resize(std::min<size_t>(static_cast<size_t>(copied), text.size() - 1));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// With radio true, only radio buttons pass; with false, only push-style buttons pass, because
// check boxes and group boxes share the Button class and are left out.
bool IsButtonOfType(HWND window, bool radio) {
  if (!SameText(ClassOf(window), L"Button")) return false;
  const LONG type = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
  const bool is_radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  return radio ? is_radio : !is_radio && type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_GROUPBOX;
}

BOOL CALLBACK AddShownChild(HWND child, LPARAM found) {
  if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
  return TRUE;
}

std::vector<HWND> ShownChildren(HWND top) {
  std::vector<HWND> children;
  EnumChildWindows(top, &AddShownChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

struct TopSearch {
  std::wstring program;
  std::map<DWORD, bool> matches;  // by process
  std::vector<HWND> tops;
};

// Caches each process's match by pid, so the image path is queried once per process however many
// windows that process has; an empty program name matches only this process.
BOOL CALLBACK AddShownTop(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopSearch*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  auto known = search->matches.find(pid);
  if (known == search->matches.end()) {
    const bool match =
        search->program.empty() ? pid == GetCurrentProcessId() : SameText(ProgramOfProcess(pid), search->program);
    known = search->matches.emplace(pid, match).first;
  }
  if (known->second) search->tops.push_back(window);
  return TRUE;
}

bool Click(HWND button) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &ignored) != 0;
}

bool Fail(std::wstring* error, const std::wstring& what) {
  if (error) *error = what;
  return false;
}

// Each '&' is checked only against the five named entities at that position, and the output is
// never rescanned: "&amp;lt;" gives "&lt;", and an unknown entity such as "&#38;" stays as
// written.
std::wstring XmlUnescape(const std::wstring& text) {
  static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
      {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&amp;", L'&'}};
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == L'&') {
      for (const auto& entity : kEntities) {
        const size_t length = wcslen(entity.first);
        if (text.compare(i, length, entity.first) == 0) {
          out += entity.second;
          i += length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

std::vector<ShownWindow> FindShownWindows(const std::wstring& program) {
  TopSearch search{program, {}, {}};
  EnumWindows(&AddShownTop, reinterpret_cast<LPARAM>(&search));
  std::vector<ShownWindow> shown;
  for (HWND top : search.tops) {
    ShownWindow window;
    window.handle = top;
    window.caption = TextOf(top);
    for (HWND child : ShownChildren(top)) {
      std::wstring text = TextOf(child);
      if (!text.empty()) window.texts.push_back(std::move(text));
    }
    shown.push_back(std::move(window));
  }
  return shown;
}

bool ParseFolderLostAnswer(const std::wstring& word, FolderLostAnswer* answer) {
  if (word == L"rebind") {
    *answer = FolderLostAnswer::kRebind;
  } else if (word == L"stop") {
    *answer = FolderLostAnswer::kStop;
  } else {
    return false;
  }
  return true;
}

std::wstring ReadPlatformText(const std::wstring& strings_file, const std::wstring& key) {
  HANDLE file = CreateFileW(strings_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  std::string bytes;
  char block[16384];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof(block), &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  // Matches on raw bytes: for key L"OK" it finds the first k="platform:OK"> and takes the text up
  // to the next "</s>" after it.
  const std::string opening = "k=\"platform:" + WideToUTF8(key) + "\">";
  const size_t start = bytes.find(opening);
  if (start == std::string::npos) return std::wstring();
  const size_t from = start + opening.size();
  const size_t end = bytes.find("</s>", from);
  if (end == std::string::npos) return std::wstring();
  return XmlUnescape(UTF8ToWide(bytes.substr(from, end - from)));
}

bool AnswerFolderLost(HWND dialog, FolderLostAnswer answer, const FolderLostDialogTexts& texts, DWORD wait_ms,
                      std::wstring* error) {
  if (!IsWindow(dialog)) return Fail(error, L"the window is gone");
  // An empty expected caption is refused, so empty texts never match a window that has no caption.
  if (texts.caption.empty() || TextOf(dialog) != texts.caption) return Fail(error, L"not the folder-missing dialog");
  std::vector<HWND> radios;
  HWND ok = nullptr;
  for (HWND child : ShownChildren(dialog)) {
    if (IsButtonOfType(child, true)) {
      radios.push_back(child);
    } else if (!ok && IsButtonOfType(child, false) && TextOf(child) == texts.ok) {
      ok = child;
    }
  }
  if (radios.size() != 2 || !ok) return Fail(error, L"the dialog has not its two choices and its OK button");
  // Enumeration order decides the meaning of the radios: the first is rebind and the second is
  // stop. Any other number of radios, or a missing OK button, was already rejected above.
  HWND chosen = radios[answer == FolderLostAnswer::kRebind ? 0 : 1];
  DWORD_PTR state = 0;
  // The click counts only if the radio then reports BST_CHECKED.
  if (!Click(chosen) ||
      !SendMessageTimeoutW(chosen, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &state) || state != BST_CHECKED) {
    return Fail(error, L"the choice did not take");
  }
  if (!Click(ok)) return Fail(error, L"the OK button did not answer");
  // Closed once Lumo's loop has handled the click; the dialog's window then goes.
  const DWORD start = GetTickCount();
  // Pumps this thread's messages while waiting, so a dialog owned by this thread, as in tests, can
  // finish closing; a window that still exists but is hidden also counts as gone.
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    if (GetTickCount() - start > wait_ms) return Fail(error, L"the dialog stayed open");
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}
