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
// signs in with the saved account at start and syncs the folder. Run again, it keeps the folder
// the account is bound to.
//
// For ./lumo.sh run and the program's end-to-end test. Runs on the calling thread, which it
// uses as a GUI thread (COM apartment, a hidden window, its messages pumped while signing on).
struct RunSeedOptions {
  std::wstring server;          // "127.0.0.1:<port>": storage, heartbeat, sign-on and account service
  uint32_t account = 0;
  std::string password;
  // The folder bound to an account that has none yet (made then). A folder the account already
  // has stays bound, even when it is gone: the user moved it through the settings window, or Lumo
  // is to find it missing and ask.
  std::wstring sync_folder;
  bool rebind_folder = false;   // binds (and makes) sync_folder even when the account has a folder
  std::wstring program_folder;  // Lumo.exe's folder, with KORVAControl.dll beside it
};

// True when everything is in place; otherwise `error` says which step failed. `bound_folder`
// (may be null) receives the folder the account is bound to.
bool PrepareSignedInStart(const RunSeedOptions& options, std::wstring* error, std::wstring* bound_folder = nullptr);

// The Config table's part of the preparation, in the table at `database_path`: the account's row
// with its sync folder (as the options say) and the common row, both counted as signed in here.
// `bound_folder` receives the folder the account's row names. False when the table cannot be
// read or written.
bool BindAccountRow(const std::wstring& database_path, const RunSeedOptions& options, std::wstring* bound_folder);
