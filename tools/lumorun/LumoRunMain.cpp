// LumoRun.exe: what ./lumo.sh run needs beside the program (README.md, "./lumo.sh run").
//   LumoRun.exe seed --server <host:port> --account <n> --password <p> --folder <path> --program-folder <path>
//        binds --folder only to an account that has no folder yet; prints "sync folder: <path>"
//   LumoRun.exe screenshot <png path>
//   LumoRun.exe asks
//        prints what Lumo.exe's shown windows say (a question waiting for the user, a window the
//        user opened); exit code 0 when it shows one, 1 when none
//   LumoRun.exe answer --folder-lost rebind|stop --strings <the program's strings file>
//        answers the open folder-missing dialog as a user does; exit code 0 when answered, 1 when
//        no such dialog is open or it did not take the answer
// Text goes to standard output as UTF-8.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

#include "Util/CodePage.h"
#include "Util/testing/WindowCapture.h"
#include "tools/lumorun/RunSeed.h"
#include "tools/lumorun/ShownWindows.h"

namespace {

const wchar_t kProgram[] = L"Lumo.exe";
const DWORD kAnswerWaitMs = 10000;

int Usage() {
  fwprintf(stderr,
           L"usage: LumoRun.exe seed --server <host:port> --account <n> --password <p> --folder <path> "
           L"--program-folder <path>\n       LumoRun.exe screenshot <png path>\n       LumoRun.exe asks\n"
           L"       LumoRun.exe answer --folder-lost rebind|stop --strings <strings file>\n");
  return 2;
}

void Print(const std::wstring& line) {
  const std::string bytes = WideToUTF8(line + L"\n");
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  fflush(stdout);
}

// "--name value" pairs after the command; false when they do not pair up.
bool ReadPairs(int argc, wchar_t** argv, std::map<std::wstring, std::wstring>* values) {
  if (argc % 2 != 0) return false;
  for (int i = 2; i + 1 < argc; i += 2) (*values)[argv[i]] = argv[i + 1];
  return true;
}

int Asks() {
  const std::vector<ShownWindow> windows = FindShownWindows(kProgram);
  for (const ShownWindow& window : windows) {
    Print(L"window \"" + window.caption + L"\"");
    for (const std::wstring& text : window.texts) Print(L"  " + text);
  }
  return windows.empty() ? 1 : 0;
}

int Answer(const std::map<std::wstring, std::wstring>& values) {
  FolderLostAnswer answer;
  const auto word = values.find(L"--folder-lost");
  const auto strings = values.find(L"--strings");
  if (word == values.end() || strings == values.end() || !ParseFolderLostAnswer(word->second, &answer)) return Usage();
  FolderLostDialogTexts texts;
  texts.caption = ReadPlatformText(strings->second, L"DIRMISSWND_CAPTION");
  texts.ok = ReadPlatformText(strings->second, L"OK");
  if (texts.caption.empty() || texts.ok.empty()) {
    fwprintf(stderr, L"LumoRun: the program's texts could not be read from %ls\n", strings->second.c_str());
    return 1;
  }
  std::wstring error = L"Lumo shows no folder-missing dialog";
  for (const ShownWindow& window : FindShownWindows(kProgram)) {
    if (window.caption != texts.caption) continue;
    if (AnswerFolderLost(window.handle, answer, texts, kAnswerWaitMs, &error)) {
      Print(L"answered: --folder-lost " + word->second);
      return 0;
    }
  }
  fwprintf(stderr, L"LumoRun: %ls\n", error.c_str());
  return 1;
}

int Seed(const std::map<std::wstring, std::wstring>& given) {
  std::map<std::wstring, std::wstring> values = given;
  RunSeedOptions options;
  options.server = values[L"--server"];
  options.account = static_cast<uint32_t>(wcstoul(values[L"--account"].c_str(), nullptr, 10));
  options.password = WideToUTF8(values[L"--password"]);  // hashed as the password edit hashes it
  options.sync_folder = values[L"--folder"];
  options.program_folder = values[L"--program-folder"];
  std::wstring error;
  std::wstring bound;
  if (!PrepareSignedInStart(options, &error, &bound)) {
    fwprintf(stderr, L"LumoRun: %ls\n", error.c_str());
    return 1;
  }
  Print(L"sync folder: " + bound);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  if (command == L"screenshot" && argc == 3) {
    if (CaptureWindowToPng(GetDesktopWindow(), argv[2])) return 0;
    fwprintf(stderr, L"LumoRun: the screen could not be captured to %ls\n", argv[2]);
    return 1;
  }
  if (command == L"asks" && argc == 2) return Asks();
  std::map<std::wstring, std::wstring> values;
  if (!ReadPairs(argc, argv, &values)) return Usage();
  if (command == L"answer") return Answer(values);
  if (command == L"seed") return Seed(values);
  return Usage();
}
