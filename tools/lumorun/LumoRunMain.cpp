// LumoRun.exe: what ./lumo.sh run needs beside the program (see README.md here).
//   LumoRun.exe seed --server <host:port> --account <n> --password <p> --folder <path> --program-folder <path>
//   LumoRun.exe screenshot <png path>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

#include "Util/CodePage.h"
#include "Util/testing/WindowCapture.h"
#include "tools/lumorun/RunSeed.h"

namespace {

int Usage() {
  fwprintf(stderr,
           L"usage: LumoRun.exe seed --server <host:port> --account <n> --password <p> --folder <path> "
           L"--program-folder <path>\n       LumoRun.exe screenshot <png path>\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  if (command == L"screenshot" && argc == 3) {
    if (CaptureWindowToPng(GetDesktopWindow(), argv[2])) return 0;
    fwprintf(stderr, L"LumoRun: the screen could not be captured to %ls\n", argv[2]);
    return 1;
  }
  if (command != L"seed" || argc % 2 != 0) return Usage();
  std::map<std::wstring, std::wstring> values;
  for (int i = 2; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
  RunSeedOptions options;
  options.server = values[L"--server"];
  options.account = static_cast<uint32_t>(wcstoul(values[L"--account"].c_str(), nullptr, 10));
  options.password = WideToUTF8(values[L"--password"]);  // hashed as the password edit hashes it
  options.sync_folder = values[L"--folder"];
  options.program_folder = values[L"--program-folder"];
  std::wstring error;
  if (!PrepareSignedInStart(options, &error)) {
    fwprintf(stderr, L"LumoRun: %ls\n", error.c_str());
    return 1;
  }
  return 0;
}
