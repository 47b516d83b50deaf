#pragma once

#include <string>

// Which sync folder an account's records (the FileInfo rows of its "Lumo.db") were made for. The
// records hold paths relative to the sync folder, so read against any other folder they would
// say that everything they name was deleted there. The folder they describe is kept in a small
// file beside the database ("RecordsFolder", the path as UTF-16 text), written whenever the
// records are bound to a folder: at the set-up of the sync folder and after the folder moved
// with its records. The account's Config row names the folder the user wants synced; the two
// differ after the row was changed while nothing synced, and then the records are forgotten.
//
// File-system work only; the engine's thread 1.

// The folder the records beside `database` describe; false when none was written (records made
// before the binding existed, or none at all).
bool ReadRecordsFolder(const std::wstring& database, std::wstring* folder);
// Binds the records beside `database` to `folder`, replacing the file as a whole.
bool WriteRecordsFolder(const std::wstring& database, const std::wstring& folder);
