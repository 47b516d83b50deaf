#pragma once

#include <windows.h>

#include <string>

// Who runs a process: the user of its token and its session. Peers that cannot prove more than
// their process (a pipe's other end, a window's owner) are taken only from the same user in the
// same session, so no other account's process is served or obeyed. Any thread.
struct ProcessIdentity {
  std::wstring userSid;  // text form; empty when it could not be read
  DWORD sessionId = 0;
};

// The SID text of the local system account.
extern const wchar_t kLocalSystemSid[];

// Reads the identity of the calling process. False when the token cannot be read.
bool ReadOwnProcessIdentity(ProcessIdentity* identity);

// Reads the identity of process `process_id`. False when the process or its token cannot be read.
bool ReadProcessIdentity(DWORD process_id, ProcessIdentity* identity);

// True only when both identities were read and name the same user and session.
bool IsSameUserAndSession(const ProcessIdentity& self, const ProcessIdentity& peer);

// The full path of process `process_id`'s image file in the system's own form (drive letter,
// any length up to the system's limit); empty when the process or its image cannot be read.
// The same call serves this process, so two results compare as paths of one kind.
std::wstring ProcessImagePath(DWORD process_id);

// True when process `process_id` is another process than this one and runs this program's own
// image file (the whole path, any case): a copy elsewhere, or another program of the same name,
// is not this program.
bool IsOtherProcessOfThisProgram(DWORD process_id);
