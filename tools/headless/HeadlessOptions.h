#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The headless runner's command line:
//   LumoHeadless.exe --server <host:port> --account <number> --credential <hex> --folder <path>
//                    [--app-folder <path>] [--stop-file <path>] [--ready-file <path>]
//                    [--control-file <path>] [--seconds <n>] [--folder-lost stop|rebind]
// --server         the storage service's endpoint (main and heartbeat)
// --account        the account number the ticket is issued to
// --credential     the sign-on credential as hexadecimal (admin mint-credential prints one)
// --folder         the sync folder
// --app-folder     where the program's databases go (default: the program's own data folder)
// --stop-file      the runner logs out and ends once this file exists
// --ready-file     made once syncing has started (again after each sign-in; removed at sign-out)
// --control-file   a file the runner looks for while it runs: it holds one command, "pause",
//                  "continue", "logout", "login" or "move <folder>" (the settings window's new
//                  sync folder, UTF-8), which the runner carries out; the file is deleted once the
//                  command was handed to the engine (test harnesses use it). The runner prints
//                  "sync folder: <path>" whenever the folder it syncs is another
// --seconds        ends after that many seconds (0: runs until stopped)
// --folder-lost    what the user answers when the engine finds the sync folder missing, or no
//                  longer holding what was synced into it: "stop" (the default) ends the runner
//                  with exit code 3 and syncs nothing; "rebind" makes the folder again where
//                  needed and takes the server's files down into it (the folder-missing
//                  dialog's choice)
struct HeadlessOptions {
  std::wstring server;
  uint32_t account = 0;
  std::vector<uint8_t> credential;
  std::wstring folder;
  std::wstring appFolder;
  std::wstring stopFile;
  std::wstring readyFile;
  std::wstring controlFile;
  uint32_t seconds = 0;
  bool rebindLostFolder = false;
};

// False with `error` set for an unknown or incomplete argument, or a missing required one.
bool ParseHeadlessOptions(const std::vector<std::wstring>& arguments, HeadlessOptions* options, std::string* error);
