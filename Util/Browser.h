#pragma once

#include <windows.h>

#include <string>

// Opening the program's web pages (help, sign-up, space) in the user's browser. Any thread
// that may show UI (usually the GUI thread).

// True for an absolute http or https URL with a host and no blanks, control characters or
// double quotes: the only kind of text OpenUrlInBrowser hands to the shell.
bool IsWebUrl(const std::wstring& url);

// Opens `url` with Internet Explorer when it is the registered browser for http, else with the
// shell's default handler for the URL. URLs that are not IsWebUrl are refused (FALSE) without
// asking the shell: a file path or another scheme would run a program. TRUE when the shell
// reports success.
BOOL OpenUrlInBrowser(const std::wstring& url);

// Opens the page `path` ("/Lumo_faq") of the maker's web-login site (settings::WebLoginSite())
// as OpenUrlInBrowser does.
BOOL OpenWebLoginPage(const wchar_t* path);

// Test seam: `shell_execute` stands in for ShellExecuteW, and registry reads that would go to
// HKEY_CLASSES_ROOT\X and HKEY_LOCAL_MACHINE\X go to `root`\`prefix`\Classes\X and
// `root`\`prefix`\Machine\X. A null `shell_execute` restores the system. Tests' main thread only.
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
void SetBrowserSystemForTesting(ShellExecuteFn shell_execute, HKEY root, const std::wstring& prefix);
