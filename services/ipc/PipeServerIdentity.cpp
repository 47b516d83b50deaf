/*
 * Checks, in order, that the pipe's server process id can be read from the handle, that the
 * process's identity can be read, that it runs in the caller's session, and that its user is the
 * caller's or local system. Each refusal fills `why` and returns at once.
 */
#include "services/ipc/PipeServerIdentity.h"

#include "Util/StringFormat.h"

namespace IPC {

bool IsTrustedPipeServer(HANDLE pipe, const ProcessIdentity& user, std::wstring* why) {
  ULONG server_pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server_pid) || server_pid == 0) {
    *why = utils::Format(L"the server's process is unknown (error {0})", static_cast<unsigned>(GetLastError()));
    return false;
  }
  ProcessIdentity server;
  if (!ReadProcessIdentity(server_pid, &server)) {
    *why = utils::Format(L"the identity of process {0} cannot be read", static_cast<unsigned>(server_pid));
    return false;
  }
  // An empty caller SID is refused here, so a server whose SID also reads empty cannot pass the
  // equality check below.
  if (user.userSid.empty() || server.sessionId != user.sessionId) {
    *why = utils::Format(L"process {0} runs in session {1}", static_cast<unsigned>(server_pid),
                         static_cast<unsigned>(server.sessionId));
    return false;
  }
  if (server.userSid != user.userSid && server.userSid != kLocalSystemSid) {
    *why = utils::Format(L"process {0} runs as {1}", static_cast<unsigned>(server_pid), server.userSid);
    return false;
  }
  return true;
}

}  // namespace IPC
