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
