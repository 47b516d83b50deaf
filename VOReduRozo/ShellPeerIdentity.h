#pragma once

#include <windows.h>

#include <string>

// Who owns a window that asks to receive the user's paths: the user of its process's token and
// its session. A registration is taken only from the same user in the same session, so no other
// account's process is ever sent a path. Any thread.
struct ShellPeerIdentity {
  std::wstring userSid;  // text form; empty when it could not be read
  DWORD sessionId = 0;
};

// Reads the identity of the calling process. False when the token cannot be read.
bool ReadOwnProcessIdentity(ShellPeerIdentity* identity);

// Reads the identity of the process that owns `window`. False when the window, its process or
// its token cannot be read.
bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity);

// True only when both identities were read and name the same user and session.
bool IsSameUserAndSession(const ShellPeerIdentity& self, const ShellPeerIdentity& peer);
