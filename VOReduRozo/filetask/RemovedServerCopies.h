#pragma once

#include <string>

// The local paths whose server copy this engine removed during the login: deleted, or renamed or
// moved away (a safe save cut apart by the watch's passes renames the server's file to the backup
// name and then deletes it). A space refusal for a file at such a path is never final: the used
// space that refused it may predate the removal, and the file may have no server copy at all now,
// so it must be tried again, not left on no server until the next start.
//
// Any thread (the file tasks note and ask on LUMO_FILE_THREAD; the task manager forgets on
// SYNC_MGR_THREAD). Paths compare ignoring case. Holds at most the last few thousand paths.
void NoteServerCopyRemoved(const std::wstring& path);
bool ServerCopyWasRemoved(const std::wstring& path);
// At the start of syncing: a new login's records, a new memory.
void ForgetRemovedServerCopies();
