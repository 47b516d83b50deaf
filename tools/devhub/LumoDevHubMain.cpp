// LumoDevHub.exe: the development hub (see the README section "The development hub").
#include <windows.h>

#include <cstdio>
#include <string>

#include "Util/CodePage.h"
#include "tools/devhub/DevHub.h"

namespace {

const char kUsage[] =
    "usage: LumoDevHub.exe [--pipe <name>] [--echo <message id>] [--parent-pid <pid>] [--ready-event <name>]\n"
    "  --pipe         the pipe to create (default \\\\.\\pipe\\kt_ipc_channel)\n"
    "  --echo         answer requests of this id with their own body\n"
    "  --parent-pid   end when that process ends\n"
    "  --ready-event  set this named event once the pipe listens\n"
    "The hub runs until Ctrl+C.\n";

// Succeeds only when wcstoul consumed the whole string and at least one character. "12x" fails
// because end points at 'x', and an empty string fails because end stays at text.
bool ParseNumber(const wchar_t* text, unsigned long* out) {
  wchar_t* end = nullptr;
  *out = wcstoul(text, &end, 10);
  return end && *end == L'\0' && end != text;
}

// A manual-reset event set by the console handler and waited on by wmain. It is created before the
// handler is installed, so the handler never sees it null.
HANDLE g_stop = nullptr;

// Runs on a system thread for every console control event. Returning TRUE marks the event handled,
// so the default handler does not end the process and wmain can stop the hub itself.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(g_stop);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  devhub::DevHubOptions options;
  unsigned long parent_pid = 0;
  std::wstring ready_event;
  // Each option takes the next argument as its value. An option without a value, or with a
  // non-numeric value where a number is needed, lands in the error branch and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc;
    unsigned long number = 0;
    if (arg == L"--pipe" && has_value) {
      options.pipe_name = argv[++i];
    } else if (arg == L"--echo" && has_value && ParseNumber(argv[i + 1], &number)) {
      options.echo_id = number;
      ++i;
    } else if (arg == L"--parent-pid" && has_value && ParseNumber(argv[i + 1], &number)) {
      parent_pid = number;
      ++i;
    } else if (arg == L"--ready-event" && has_value) {
      ready_event = argv[++i];
    } else {
      fprintf(stderr, "unknown or incomplete option: %s\n%s", WideToUTF8(arg).c_str(), kUsage);
      return 2;
    }
  }
  // Started by a test: end with it, so a crashed test leaves no hub behind.
  HANDLE parent = nullptr;
  if (parent_pid) {
    // SYNCHRONIZE is the only right needed to wait on the process.
    parent = OpenProcess(SYNCHRONIZE, FALSE, parent_pid);
    if (!parent) {
      fprintf(stderr, "parent process %lu is gone\n", parent_pid);
      return 1;
    }
  }
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

  devhub::DevHub hub;
  std::string error;
  if (!hub.Start(options, &error)) {
    fprintf(stderr, "LumoDevHub: %s\n", error.c_str());
    return 1;
  }
  printf("LumoDevHub listening on %s\n",
         WideToUTF8(options.pipe_name.empty() ? L"\\\\.\\pipe\\kt_ipc_channel" : options.pipe_name).c_str());
  fflush(stdout);
  if (!ready_event.empty()) {
    // The event is opened, not created, so it must already exist; one that does not is silently
    // skipped. It is set only after Start succeeded, so whoever waits on it can connect at once.
    if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_event.c_str())) {
      SetEvent(ready);
      CloseHandle(ready);
    }
  }
  const HANDLE waits[] = {g_stop, parent};
  // With no parent only g_stop is waited on. Otherwise either Ctrl+C or the parent's exit ends the
  // wait.
  WaitForMultipleObjects(parent ? 2 : 1, waits, FALSE, INFINITE);
  hub.Stop();
  if (parent) CloseHandle(parent);
  return 0;
}
