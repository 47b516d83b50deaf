#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Makes a machine (a Wine prefix) ready for Lumo.exe to start signed in, as it does for a user
// who signed in on this computer before and let it remember the password: the program's
// endpoint settings point at a storage server, the login control is registered, the account is
// signed on once through the control with its password (the control keeps it among the saved
// accounts with a remembered credential), and the Config table holds the account's row with
// its sync folder and the common row, both marked as having signed in here. Lumo.exe then
// signs in with the saved account at start and syncs the folder.
//
// For ./lumo.sh run and the program's end-to-end test. Runs on the calling thread, which it
// uses as a GUI thread (COM apartment, a hidden window, its messages pumped while signing on).
struct RunSeedOptions {
  std::wstring server;          // "127.0.0.1:<port>": storage, heartbeat, sign-on and account service
  uint32_t account = 0;
  std::string password;
  std::wstring sync_folder;     // made when missing
  std::wstring program_folder;  // Lumo.exe's folder, with KORVAControl.dll beside it
};

// True when everything is in place; otherwise `error` says which step failed.
bool PrepareSignedInStart(const RunSeedOptions& options, std::wstring* error);
