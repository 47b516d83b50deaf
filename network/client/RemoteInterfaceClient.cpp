#include "network/client/RemoteInterfaceClient.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/Settings.h"
#include "network/transport/ConnectionMgr.h"
#include "network/client/HeartbeatSink.h"
#include "network/codec/KeyValueAccess.h"
#include "network/codec/KeyValueDump.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"
#include "network/client/ProtocolComplete.h"
#include "network/codec/ProtocolText.h"

namespace DiskNetWork {
namespace {

const uint32_t kLogModule = core_log::kLogModuleLumo;
const size_t kMaxProxyText = 1000;
const size_t kMaxProxyBytes = 1023;
// Waits when no network context gives the transport's deadline (nothing is in flight then).
const uint32_t kNoTransportWaitMs = 1000;
const uint64_t kLogoutDeadlineMs = 4000;

// Whether a host text ("http://host:8080/x", "host:8080", "host") names its own port.
bool HostTextHasPort(const std::wstring& text) {
  std::wstring rest = text;
  const size_t scheme = rest.find(L"://");
  if (scheme != std::wstring::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find(L'/');
  if (slash != std::wstring::npos) rest.erase(slash);
  return rest.find(L':') != std::wstring::npos;
}

// The host part of a host text and `port`, as one text for CProtocol::SetUrl.
bool SetHostAndPort(CProtocol* protocol, const std::wstring& host_text, uint16_t port) {
  if (!protocol->SetUrl(host_text)) return false;
  if (protocol->host().empty()) return false;
  return protocol->SetUrl(CMbcsconv::Utf8ToWide(protocol->host()) + L":" + std::to_wstring(port));
}

bool ToAnsi(const wchar_t* text, std::string* out) {
  out->clear();
  if (text == nullptr || *text == L'\0') return true;
  const int length = static_cast<int>(wcslen(text));
  const int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || static_cast<size_t>(needed) > kMaxProxyBytes) return false;
  out->resize(static_cast<size_t>(needed));
  return WideCharToMultiByte(CP_ACP, 0, text, length, &(*out)[0], needed, nullptr, nullptr) == needed;
}

size_t TextLength(const wchar_t* text) { return text ? wcslen(text) : 0; }

}  // namespace

void CRemotInterface::LogDump(const std::string& dump) {
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    if (end > start) LogPrintfA(kLogModule, __FILE__, "%s", dump.substr(start, end - start).c_str());
    start = end + 1;
  }
}

CRemotInterface* CRemotInterface::GetInstance() {
  // Made on first use and never destroyed: the engine keeps its own pointer for the whole run.
  static CRemotInterface* const instance = new CRemotInterface();
  return instance;
}

CRemotInterface::CRemotInterface()
    : main_host_(settings::MainServerHost()),
      main_port_(settings::MainServerPort()),
      heartbeat_host_(settings::HeartbeatServerHost()),
      heartbeat_port_(settings::HeartbeatServerPort()),
      sink_(DefaultCommandReportSink()),
      heartbeat_sink_(std::make_shared<CHeartbeatSink>(this)) {
  memset(&config_, 0, sizeof config_);
  header_template_ = BuildHeaderTemplate(config_);
}

CRemotInterface::~CRemotInterface() {
  StopHeartbeat();
  Disconnect();
  // A push still on its way finds nobody to call.
  heartbeat_sink_->Detach();
}

void CRemotInterface::SetConfig(const RemoteConfigBlock* config) {
  if (config == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  memcpy(&config_, config, sizeof config_);
  if (config_.key_length > RemoteConfigBlock::kMaxKeyBytes) config_.key_length = RemoteConfigBlock::kMaxKeyBytes;
  header_template_ = BuildHeaderTemplate(config_);
  key_text_ = BuildKeyText(config_);
  account_ = config_.account;
}

void CRemotInterface::SetServerHost(const wchar_t* host) {
  if (host == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::lock_guard<std::mutex> endpoint_guard(endpoint_lock_);
  main_host_ = host;
}

void CRemotInterface::SetServers(const wchar_t* host, uint32_t port, const wchar_t* heartbeat_host,
                                 uint32_t heartbeat_port) {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  if (TextLength(host) > 3) main_host_ = host;
  if (port >= 1 && port <= 65534) main_port_ = static_cast<uint16_t>(port);
  if (TextLength(heartbeat_host) > 3) heartbeat_host_ = heartbeat_host;
  if (heartbeat_port >= 1 && heartbeat_port <= 65534) heartbeat_port_ = static_cast<uint16_t>(heartbeat_port);
}

std::wstring CRemotInterface::main_host() const {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  return main_host_;
}

uint16_t CRemotInterface::main_port() const {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  return main_port_;
}

std::wstring CRemotInterface::heartbeat_host() const {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  return heartbeat_host_;
}

uint16_t CRemotInterface::heartbeat_port() const {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  return heartbeat_port_;
}

bool CRemotInterface::SetProxy(int type, const wchar_t* host, uint16_t port, const wchar_t* user,
                               const wchar_t* password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (TextLength(host) > kMaxProxyText || TextLength(user) > kMaxProxyText || TextLength(password) > kMaxProxyText)
    return false;
  NetProxyRecord record;
  if (type >= 0 && type <= 2) record.kind = static_cast<uint32_t>(type) + 4;
  record.port = port;
  if (!ToAnsi(host, &record.host) || !ToAnsi(user, &record.user) || !ToAnsi(password, &record.password))
    return false;
  proxy_ = record;
  // Kept here too: a proxy set before Connect reaches the context that Connect makes.
  std::lock_guard<std::mutex> transport_guard(transport_lock_);
  if (context_) context_->SetProxy(proxy_);
  return true;
}

NetProxyRecord CRemotInterface::proxy() const {
  std::lock_guard<std::mutex> guard(transport_lock_);
  return context_ ? context_->Proxy() : proxy_;
}

bool CRemotInterface::Connect() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  {
    std::lock_guard<std::mutex> transport_guard(transport_lock_);
    if (connected_ || context_) return connected_;
  }
  auto context = std::make_shared<CNetContext>();
  context->SetProxy(proxy_);
  context->SetAccessKey(key_text_);
  auto manager = std::make_shared<CConnectionMgr>(context);
  if (!manager->running()) {
    // Nothing is kept of a failed start, so a later Connect tries again.
    manager->Stop();
    LogPrintfA(kLogModule, __FILE__, "CRemotInterface::Connect: the connection manager did not start");
    return false;
  }
  context->SetUserAgent("Lumo_client");
  {
    std::lock_guard<std::mutex> transport_guard(transport_lock_);
    context_ = context;
    manager_ = manager;
  }
  connected_ = true;
  return true;
}

void CRemotInterface::Disconnect() {
  // The heartbeat thread sends through the transport: it ends first, outside the client lock.
  StopHeartbeat();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!connected_) return;
  std::shared_ptr<CConnectionMgr> manager;
  std::shared_ptr<CNetContext> context;
  {
    std::lock_guard<std::mutex> transport_guard(transport_lock_);
    manager.swap(manager_);
    context.swap(context_);
  }
  connected_ = false;
  // Completes whatever is still open with NET_USER_CLOSED before the objects go.
  if (manager) manager->Stop();
}

bool CRemotInterface::NotImplemented(void*) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return false;
}

void CRemotInterface::SetReportSink(std::shared_ptr<ICommandReportSink> sink) {
  std::lock_guard<std::mutex> guard(sink_lock_);
  sink_ = sink ? std::move(sink) : DefaultCommandReportSink();
}

void CRemotInterface::SetSubmitInterceptorForTesting(SubmitInterceptor interceptor) {
  std::lock_guard<std::mutex> guard(transport_lock_);
  interceptor_ = std::move(interceptor);
}

void CRemotInterface::Submit(const std::shared_ptr<CProtocol>& protocol,
                             const std::shared_ptr<CNetWorkCallback>& callback) {
  std::shared_ptr<CConnectionMgr> manager;
  SubmitInterceptor interceptor;
  {
    std::lock_guard<std::mutex> guard(transport_lock_);
    manager = manager_;
    interceptor = interceptor_;
  }
  if (interceptor && interceptor(protocol, callback)) return;
  if (manager) {
    manager->Submit(protocol, callback);
    return;
  }
  protocol->set_net_result(NET_CONN_INVALID_ERROR);
  callback->OnComplete(protocol);
}

uint64_t CRemotInterface::ExchangeDeadlineMs() const {
  std::lock_guard<std::mutex> guard(transport_lock_);
  return context_ ? context_->ExchangeDeadlineMs() : kNoTransportWaitMs;
}

void CRemotInterface::RecordStat(const CommandStatRecord& record) {
  // While the heartbeat runs its thread hands the records on once an interval; otherwise each
  // goes at once.
  if (heartbeat_running_) {
    stats_.Append(record);
    // A heartbeat that stopped meanwhile has already handed its list on.
    if (!heartbeat_running_) FlushStats();
    return;
  }
  std::shared_ptr<ICommandReportSink> sink;
  {
    std::lock_guard<std::mutex> guard(sink_lock_);
    sink = sink_;
  }
  sink->SendCommandStats(std::vector<CommandStatRecord>(1, record));
}

void CRemotInterface::FlushStats() {
  std::vector<CommandStatRecord> records = stats_.TakeAll();
  if (records.empty()) return;
  std::shared_ptr<ICommandReportSink> sink;
  {
    std::lock_guard<std::mutex> guard(sink_lock_);
    sink = sink_;
  }
  sink->SendCommandStats(records);
}

bool CRemotInterface::PrepareLocked(CProtocol* protocol) {
  {
    std::lock_guard<std::mutex> guard(transport_lock_);
    if (context_) context_->SetAccessKey(key_text_);
  }
  std::wstring host;
  uint16_t port;
  {
    std::lock_guard<std::mutex> guard(endpoint_lock_);
    host = main_host_;
    port = main_port_;
  }
  // A port in the host text wins; without one the main port applies.
  const bool usable = HostTextHasPort(host) ? protocol->SetUrl(host) && !protocol->host().empty()
                                            : SetHostAndPort(protocol, host, port);
  const uint16_t command = protocol->request_header().command;
  protocol->request_header() = header_template_;
  protocol->request_header().command = command;
  SetReqValue(protocol->request_body(), KEY_UIN, config_.account);
  return usable;
}

bool CRemotInterface::SetHeartbeatUrl(CProtocol* protocol) {
  std::wstring host;
  uint16_t port;
  {
    std::lock_guard<std::mutex> guard(endpoint_lock_);
    host = heartbeat_host_;
    port = heartbeat_port_;
  }
  // The heartbeat port always replaces a port in the host text.
  return SetHostAndPort(protocol, host, port);
}

uint8_t CRemotInterface::Exchange(uint16_t command, const CommonRequest* request, CommResult* response,
                                  uint64_t deadline_ms) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!connected_) return kNotConnected;
  if (request == nullptr || response == nullptr) return NET_ERROR;
  const char* name = CmdTypeName(command);
  auto protocol = std::make_shared<CProtocol>(command);
  if (!PrepareLocked(protocol.get())) {
    LogPrintfA(kLogModule, __FILE__, "Request Cmd %s: the main server host is not usable", name);
    return NET_ERROR;
  }
  if (!request->WriteTo(protocol->request_body())) {
    // Half a request is never sent.
    LogPrintfA(kLogModule, __FILE__, "Request Cmd %s: the request does not serialize", name);
    return NET_PACKET_SERIALIZE_ERROR;
  }
  const DWORD start = GetTickCount();
  LogPrintfA(kLogModule, __FILE__, "Request Cmd %s", name);
  if (core_log::Wanted()) LogDump(svrlib::DumpKeyValue(protocol->request_body()));

  auto waiter = std::make_shared<CProtocolComplete>();
  const uint64_t deadline = deadline_ms ? deadline_ms : ExchangeDeadlineMs();
  Submit(protocol, waiter);
  int32_t result;
  const bool completed = waiter->Wait(deadline);
  if (completed) {
    result = protocol->net_result();
    if (result < 0) result = NET_ERROR;
  } else {
    // The transport lost this exchange: forget its waiter and go on.
    std::shared_ptr<CNetContext> context;
    {
      std::lock_guard<std::mutex> transport_guard(transport_lock_);
      context = context_;
    }
    if (context) context->Unregister(protocol->sequence());
    result = NET_SERVER_TIMEOUT;
  }
  const int32_t server_status = completed ? protocol->server_status() : -1;
  const CommandStatRecord record = {config_.account, 0, command, static_cast<uint32_t>(server_status),
                                    static_cast<uint32_t>(result), static_cast<uint32_t>(GetTickCount() - start)};
  RecordStat(record);

  LogPrintfA(kLogModule, __FILE__, "Receive Cmd %s NetErrorCode=%d(%s),ServiceErrorCode=%d(%s)", name,
             static_cast<int>(result), NetErrorName(static_cast<unsigned>(result)), static_cast<int>(server_status),
             ServerErrorName(static_cast<unsigned>(server_status)));
  if (completed && core_log::Wanted()) LogDump(svrlib::DumpKeyValue(protocol->reply_body()));
  if (result != NET_OK) {
    LogPrintfW(__FILE__, kLogModule, L"CRemotInterface::InternalDispatcher Response Cmd = %s,NetErroCode = %d(%s)\n",
               CmdTypeNameW(command), static_cast<int>(result), NetErrorNameW(static_cast<unsigned>(result)));
    return static_cast<uint8_t>(result);
  }
  response->ReadFrom(protocol->reply_body());
  if (response->uin != config_.account) return NET_PACKET_CHECK_ERROR;
  if (response->IsMalformed()) return NET_PACKET_DESERIALIZE_ERROR;
  return NET_OK;
}

uint8_t CRemotInterface::Login(CLogInResult* response) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CNULLReq request;
  return Exchange(CMD_LOGIN_REQ, &request, response);
}

uint8_t CRemotInterface::Logout(CommResult* response) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CNULLReq request;
  // The server forgets an unanswered session by itself; signing out waits a few seconds at most.
  return Exchange(CMD_LOGOUT_REQ, &request, response, kLogoutDeadlineMs);
}

uint8_t CRemotInterface::UpLoad(const CUpLoadReq* request, CUpLoadResult* response) {
  return Exchange(CMD_UPLOAD_REQ, request, response);
}

uint8_t CRemotInterface::ContUpLoad(const CUpLoadContReq* request, CContUpLoadResp* response) {
  return Exchange(CMD_CONT_UPDLOAD_REQ, request, response);
}

uint8_t CRemotInterface::MoveFile(const CMoveFileReq* request, CMoveFileResp* response) {
  return Exchange(CMD_MOVE_FILE_REQ, request, response);
}

uint8_t CRemotInterface::MoveDir(const CMoveDirReq* request, CMoveDirResp* response) {
  return Exchange(CMD_MOVE_DIR_REQ, request, response);
}

uint8_t CRemotInterface::DeleteFile(const CDeleteFileReq* request, CommResp* response) {
  return Exchange(CMD_DELETE_FILE_REQ, request, response);
}

uint8_t CRemotInterface::RenameFile(const CRenameFileReq* request, CRenameFileResp* response) {
  return Exchange(CMD_MODIFY_FILE_REQ, request, response);
}

uint8_t CRemotInterface::CreateDir(const CCreateDirReq* request, CCreateDirResp* response) {
  return Exchange(CMD_CREATE_DIR_REQ, request, response);
}

uint8_t CRemotInterface::DeleteDir(const CDeleteDirReq* request, CDeleteDirResp* response) {
  return Exchange(CMD_DELETE_DIR_REQ, request, response);
}

uint8_t CRemotInterface::CommitFile(const CUpLoadCommitReq* request, CUpLoadCommitResp* response) {
  const uint8_t result = Exchange(CMD_COMMIT_FILE_REQ, request, response);
  if (result == NET_OK && response->status == ERR_OK &&
      (!response->Has(KEY_FILE_ID) || !response->Has(KEY_FILE_VERSION))) {
    // The engine records the committed file from these two: without them the reply cannot be
    // used (a version taken as 0 makes the next change of the file a conflict).
    LogPrintfA(kLogModule, __FILE__, "CRemotInterface: the commit reply lacks %s; taken as unreadable",
               KeyName(response->missing_key()));
    return NET_PACKET_DESERIALIZE_ERROR;
  }
  return result;
}

uint8_t CRemotInterface::RenameDir(const CRenameDirReq* request, CRenameDirResp* response) {
  return Exchange(CMD_MODIFY_DIR_REQ, request, response);
}

uint8_t CRemotInterface::GetFileInfo(const CommonRequest* request, CommResult* response) {
  return Exchange(CMD_GET_FILE_INFO_REQ, request, response);
}

uint8_t CRemotInterface::GetDirInfo(const CommonRequest* request, CommResult* response) {
  return Exchange(CMD_GET_DIR_INFO_REQ, request, response);
}

uint8_t CRemotInterface::GetVersion(const CommonRequest* request, CommResult* response) {
  return Exchange(CMD_GET_VERSION_REQ, request, response);
}

uint8_t CRemotInterface::GetChangeList(const CVersionReq* request, CGetChangeListResp* response) {
  const uint8_t result = Exchange(CMD_GET_CHANGE_LIST_REQ, request, response);
  if (result == NET_OK && response->status == ERR_OK && !response->HasList()) return ReplyLacksItsList(*response);
  return result;
}

uint8_t CRemotInterface::GetDirList(const CGetListReq* request, CGetListResp* response) {
  const uint8_t result = Exchange(CMD_GET_DIR_LIST_REQ, request, response);
  if (result != NET_OK) return result;
  for (CFileResultSet& entry : response->entries) {
    entry.parent_id = request->dir_id;
    entry.parent_dir_version = response->dir_version;
  }
  if (response->status == ERR_OK && !response->HasLists()) return ReplyLacksItsList(*response);
  return result;
}

uint8_t CRemotInterface::ReplyLacksItsList(const CommResult& response) {
  // An accepted listing or change list without its lists is not an empty one: taken as such,
  // every entry the reply left out would look deleted on the server.
  LogPrintfA(kLogModule, __FILE__, "CRemotInterface: the reply lacks %s; taken as unreadable",
             KeyName(response.missing_key()));
  return NET_PACKET_DESERIALIZE_ERROR;
}

uint8_t CRemotInterface::DownLoad(const CDownLoadReq* request, CDownLoadResp* response) {
  return Exchange(CMD_DOWNLOAD_REQ, request, response);
}

uint8_t CRemotInterface::LogInfoUserDirectory(uint32_t dir_id, const wchar_t* name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  CGetListReq request;
  request.dir_id = dir_id;
  request.list_type = 0;
  request.dir_name = name ? name : L"";
  request.dir_version = 0;
  LogPrintfW(__FILE__, kLogModule, L"CRemoteInterface::LogInfoUserDirectory RootId=%d RootName=%s\n",
             static_cast<int>(dir_id), request.dir_name.c_str());
  CGetListResp response;
  const uint8_t result = GetDirList(&request, &response);
  if (result == NET_OK && response.status == 0) {
    for (const CFileResultSet& entry : response.entries) {
      LogPrintfW(__FILE__, kLogModule, L"FileName:%s IsDir=%s\n", entry.name.c_str(),
                 entry.is_dir ? L"TRUE" : L"False");
    }
  }
  return result;
}

}  // namespace DiskNetWork
