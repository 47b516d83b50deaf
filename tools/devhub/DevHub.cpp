#include "tools/devhub/DevHub.h"

#include <cstring>
#include <vector>

#include "Util/CodePage.h"
#include "Util/Settings.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcMessage.h"

namespace devhub {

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
  listener_.reset(new CPipeListener(*link_->endpoint()));
  if (!listener_->Start(error)) {
    Stop();
    return false;
  }
  return true;
}

void DevHub::Stop() {
  listener_.reset();
  link_.reset();
}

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
