#include "tools/devhub/DevHub.h"

#include <cstring>
#include <vector>

#include "Util/CodePage.h"
#include "Util/Settings.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcMessage.h"

namespace devhub {

namespace {

// How long the hub waits at most for its control thread to make the pipe (it answers at once
// when the pipe cannot be made).
constexpr DWORD kListenTimeoutMs = 60000;

}  // namespace

bool ReadQueryPattern(const uint8_t* body, uint32_t body_length, std::wstring* pattern) {
  if (!body || body_length < sizeof(wchar_t) || body_length % sizeof(wchar_t) != 0) return false;
  std::wstring text(body_length / sizeof(wchar_t), L'\0');
  memcpy(&text[0], body, body_length);
  const size_t end = text.find(L'\0');
  if (end == std::wstring::npos) return false;
  pattern->assign(text, 0, end);
  return true;
}

bool DevHub::Start(const DevHubOptions& options, std::string* error) {
  Stop();
  const std::wstring pipe_name = options.pipe_name.empty() ? settings::kDefaultIpcPipeName : options.pipe_name;
  dispatcher_.RegisterMessageHandler(IPC::IPC_MSG_QUERY_SERVICE, &DevHub::OnQueryService, this, false);
  if (options.echo_id) dispatcher_.RegisterMessageHandler(options.echo_id, &DevHub::OnEcho, this, false);
  link_.reset(new IPC::CIpcLink(dispatcher_, pipe_name));
  try {
    link_->Start(IPC::kHubAddress, nullptr, nullptr);
  } catch (const utils::CException& e) {
    *error = WideToUTF8(e.GetWhere() + L": " + e.GetMessage());
    link_.reset();
    return false;
  }
  // A pipe of that name that answers (or is busy) belongs to someone else. The endpoint's first
  // instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE, which says the same on Windows; Wine
  // does not enforce it.
  if (WaitNamedPipeW(pipe_name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    *error = "the pipe " + WideToUTF8(pipe_name) + " exists already";
    Stop();
    return false;
  }
  link_->endpoint()->StartAcceptingConnections();
  // The control thread makes the pipe's first instance; a wait on its answer, not on a clock,
  // so a loaded machine that starts the thread late is no failure.
  if (!link_->endpoint()->WaitUntilListening(kListenTimeoutMs)) {
    *error = "cannot create the pipe " + WideToUTF8(pipe_name);
    Stop();
    return false;
  }
  return true;
}

void DevHub::Stop() { link_.reset(); }

int DevHub::OnQueryService(void* context, const uint8_t* body, uint32_t body_length, std::string* reply, uint32_t) {
  std::wstring pattern;
  if (!ReadQueryPattern(body, body_length, &pattern)) return 0;
  std::vector<std::wstring> matches;
  static_cast<DevHub*>(context)->dispatcher_.GetServiceAddress(pattern.c_str(), &matches);
  for (const std::wstring& text : matches) {
    IPC::IpcAddress address;
    if (IPC::ParseIpcAddress(text.c_str(), &address)) reply->append(reinterpret_cast<const char*>(&address), sizeof address);
  }
  return 0;
}

int DevHub::OnEcho(void*, const uint8_t* body, uint32_t body_length, std::string* reply, uint32_t) {
  if (body_length) reply->assign(reinterpret_cast<const char*>(body), body_length);
  return 0;
}

}  // namespace devhub
