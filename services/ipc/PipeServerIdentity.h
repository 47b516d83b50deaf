#pragma once

#include <windows.h>

#include <string>

#include "Util/ProcessIdentity.h"

namespace IPC {

// Whether the process at the other end of a connected client pipe handle may be Lumo's hub:
// whoever creates "\\.\pipe\kt_ipc_channel" first would otherwise be served every message.
// Taken: a process in the caller's session run by `user` (the caller's own identity) or by the
// local system account. Any thread. On refusal `why` says what did not match (for the log).
bool IsTrustedPipeServer(HANDLE pipe, const ProcessIdentity& user, std::wstring* why);

}  // namespace IPC
