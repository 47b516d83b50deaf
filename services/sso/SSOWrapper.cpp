/*
 * Connects the login control's link and the engine to the windows. On a ticket for the host
 * service, it copies the nickname, number and web ticket into a lock-guarded login record, asks
 * the host to log the engine in, and requests the account details. The engine's outcome comes back
 * on the message bus and is turned into an EmLogin code posted as EVT_LOGIN_RESULT, with a stage
 * report to the host. The details reply fills the record and face address, then posts
 * EVT_ACCOUNT_INFO, which leads through the bus to the face download and EVT_FACE_DOWNLOADED. None
 * of the bus steps reach the wrapper until SubscribeEvents has run.
 */
#include "services/sso/SSOWrapper.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Util/CodePage.h"
#include "Util/SuiteFolders.h"
#include "framework/ZRMsg.h"
#include "network/codec/KeyValue.h"
#include "services/sso/SSOLog.h"

namespace {

const uint32_t kAllDetails = kInfoDetail1 | kInfoDetail2 | kInfoFaceState | kInfoDetail3;  // 15
// An engine failure code of 9 maps to EmLoginVerifyError; any other code except kEngineStartFailed
// maps to EmLoginNetError.
const DWORD kEngineVerifyError = 9;
// 344's code for an engine that signed in but could not start here (its databases, the folder,
// the task manager): no transport code, and not to be cut to the byte 255, which is the
// protocol client's "not connected".
const int32_t kEngineStartFailed = -1;
// The login statistics' stages: the control (1), the engine's exchange (2), the engine's start.
const uint8_t kStageControl = 1;
const uint8_t kStageEngine = 2;
const uint8_t kStageEngineStart = 3;
// The error types of the control's return-to-login event.
const LONG kControlErrorNetwork = 1;
const LONG kControlErrorRefused = 2;
// An engine result status of 27 maps to EmLoginNotApply; any other nonzero status maps to
// EmLoginVerifyError.
const DWORD kServerNotApplied = 27;
const DWORD kFaceDownloadMask = kNoticeProgress | kNoticeCompletion;  // 40
const uint32_t kAccountDetailsParameters[7] = {1000, 1, 10000, 1, 1, 1, 0};
// Each of these gets a handler in SubscribeEvents, removed again by UnsubscribeEvents and the
// destructor.
const DWORD kSubscribed[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_SSO_346,
                             EVT_FACE_DOWNLOAD,       EVT_FACE_DOWNLOADED,     EVT_ACCOUNT_INFO};

// Keys of the details request and reply; the reply's values are taken only when kKeyResult reads
// 0.
enum DetailKey : uint16_t {
  kKeyDetail1 = 100,
  kKeyDetail2 = 101,
  kKeyDetail3 = 102,
  kKeyFaceAddress = 103,
  kKeyResult = 200,
};

// The folder source used when the constructor gets an empty SharedDataFolder.
bool SharedDataFromSystem(std::wstring* folder) { return GetCommonAppDataDir(folder); }

}  // namespace

CSSOWrapper::CSSOWrapper(ISSOLoginHost* host) : CSSOWrapper(host, nullptr, SharedDataFolder()) {}

CSSOWrapper::CSSOWrapper(ISSOLoginHost* host, Network::IKTNetworkMgr* network, SharedDataFolder shared_data)
    : host_(host), network_(network), shared_data_(std::move(shared_data)) {
  // The identity is zeroed and every detail is set to kDetailUnknown; the face state becomes 0
  // either way.
  ResetLoginInfo(&info_, 0, kInfoIdentity);
  ResetLoginInfo(&info_, SSOLoginInfo::kDetailUnknown, kAllDetails);
  // Without a given manager, the wrapper makes and owns one, so network_ is never null afterwards.
  if (!network_) {
    own_network_.reset(new Network::CKTNetworkMgr());
    network_ = own_network_.get();
  }
  if (!shared_data_) shared_data_ = &SharedDataFromSystem;
  download_.reset(new CWNHttpDownload());
  download_->SetUIInterface(this);
}

// The download and network callbacks are stopped first; bus handlers are removed only if a
// subscription succeeded.
CSSOWrapper::~CSSOWrapper() {
  download_->CancelDownload();
  download_.reset();
  network_->RemoveCallback(this);
  if (subscribed_) {
    IZRMsg* bus = nullptr;
    if (SUCCEEDED(GetZRMsg(&bus)) && bus) {
      for (DWORD message : kSubscribed) bus->RemoveContextHandler(this, message, &CSSOWrapper::OnBusMessage);
      bus->Release();
    }
  }
}

void CSSOWrapper::SubscribeEvents() {
  // subscribed_ is set only once the bus was reached, so a call that failed can be repeated, and a
  // second successful call does nothing.
  if (subscribed_) return;
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus)) || !bus) return;
  for (DWORD message : kSubscribed) bus->AddContextHandler(this, message, &CSSOWrapper::OnBusMessage);
  bus->Release();
  subscribed_ = true;
}

// Unlike the destructor, this removes the handlers regardless of subscribed_. It also drops a
// pending engine login and the link's login account before uninitializing the link.
void CSSOWrapper::UnsubscribeEvents() {
  IZRMsg* bus = nullptr;
  if (SUCCEEDED(GetZRMsg(&bus)) && bus) {
    for (DWORD message : kSubscribed) bus->RemoveContextHandler(this, message, &CSSOWrapper::OnBusMessage);
    bus->Release();
  }
  subscribed_ = false;
  engine_login_pending_ = false;
  link_.ClearLoginAccount();
  link_.Uninitialize();
}

// Returns a copy taken under the lock, since the network reply writes the record from its own
// callback.
SSOLoginInfo CSSOWrapper::LoginInfo() const {
  std::lock_guard<std::mutex> hold(lock_);
  return info_;
}

std::string CSSOWrapper::FaceAddress() const {
  std::lock_guard<std::mutex> hold(lock_);
  return face_address_;
}

// ---- the login control's events --------------------------------------------------------------

HRESULT CSSOWrapper::OnSSONotify(HRESULT result, LONG event_code, DWORD service_id) {
  // The control's failures are reported at stage kStageControl with 3, 2 or 1. Only
  // return-to-login tells the windows, through ControlFailureResult.
  if (FAILED(result)) return E_FAIL;
  switch (event_code) {
    case KTSSO::KORVA_RESULT_ERROR_MUST_EXIT:
      host_->ReportLoginResult(kStageControl, 3);
      break;
    case KTSSO::KORVA_RESULT_ERROR_RETURN_TO_LOGINUI:
      PostZRMsg(EVT_LOGIN_RESULT, ControlFailureResult());
      host_->ReportLoginResult(kStageControl, 2);
      break;
    case KTSSO::KORVA_RESULT_INIT_FAILED:
      host_->ReportLoginResult(kStageControl, 1);
      break;
    case 1:
    case KTSSO::KORVA_RESULT_GET_TICKET_OK:
    case KTSSO::KORVA_RESULT_TICKET_UPDATED:
    case KTSSO::KORVA_RESULT_UI_POPUP_NOTIFY:
    case KTSSO::KORVA_RESULT_LOGGED_LIST_CHANGED:
    case KTSSO::KORVA_RESULT_TICKET_TIMED_OUT:
      break;
    default:
      SSO_WRAPPER_LOG(L"CVULoginWnd:: impossible |!");
      break;
  }
  // Only a ticket for this link's own service goes on to the engine login.
  if (event_code != KTSSO::KORVA_RESULT_GET_TICKET_OK || service_id != link_.service_id()) return S_OK;

  SSO_WRAPPER_LOG(L"CVULoginWnd::KORVA_RESULT_GET_TICKET_OK; dwServieceID is hostservice.");
  link_.clear_refresh_pending();
  ticket_ = link_.mutable_current_ticket();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A count of 19 copies at most 18 characters plus the terminator into the 20-wide field.
    lstrcpynW(info_.nickname, ticket_->account.nickname, 19);  // at most 18 characters
    // A 32-bit number has at most 10 digits, well under the count of 15. The last slot is
    // terminated anyway, because _snwprintf may leave no terminator.
    _snwprintf(info_.account_text, 15, L"%u", ticket_->account.account_number);
    info_.account_text[15] = L'\0';
    // The old ticket is wiped first, so an oversized result leaves web_ticket_length at 0.
    ResetLoginInfo(&info_, 0, kInfoWebTicket);
    uint8_t web_ticket[sizeof(info_.web_ticket)] = {};
    const DWORD length = link_.GetServiceTicketHttp(web_ticket);
    // A web ticket that did not fit was not copied: it is recorded as none, so no reader takes
    // the buffer for more than it holds.
    if (length <= sizeof(info_.web_ticket)) {
      std::memcpy(info_.web_ticket, web_ticket, length);
      info_.web_ticket_length = length;
    }
    SecureZeroMemory(web_ticket, sizeof(web_ticket));
  }
  SSO_WRAPPER_LOG(L"m_VUOnLine.Request LOGON");
  // Set before the call: the controller's Login keeps the windows answering while a previous
  // login stops, and the new login's outcome may come before it returns.
  engine_login_pending_ = true;
  // The flag is cleared again when Login fails, so a later engine failure is not taken as this
  // login's outcome.
  if (host_->Login(ticket_, login_flag_) != S_OK) engine_login_pending_ = false;
  // The details are requested whether or not Login succeeded.
  RequestAccountInfo();
  return S_OK;
}

// ---- the engine's outcome --------------------------------------------------------------------

void CSSOWrapper::OnBusMessage(void* context, DWORD message, LPARAM param) {
  // The context is the wrapper that SubscribeEvents registered.
  CSSOWrapper* self = static_cast<CSSOWrapper*>(context);
  const DWORD value = static_cast<DWORD>(param);
  switch (message) {
    case EVT_ENGINE_LOGIN_FAILED: self->OnEngineLoginFailed(value); break;
    case EVT_ENGINE_LOGIN_RESULT: self->OnEngineLoginResult(value); break;
    case EVT_FACE_DOWNLOAD: self->DownloadFace(); break;
    case EVT_ACCOUNT_INFO: self->OnAccountInfo(value); break;
    default: break;  // 346 and 348 are not the wrapper's to act on
  }
}

// For example, an error type of 2 gives EmLoginNameOrPswWrong, 1 gives EmLoginNetError, and 0 or 3
// gives EmLoginVerifyError.
EmLogin CSSOWrapper::ControlFailureResult() const {
  switch (link_.last_error_type()) {
    case kControlErrorRefused: return EmLoginNameOrPswWrong;
    case kControlErrorNetwork: return EmLoginNetError;
    // The sign-on server answered, but neither with a ticket nor with a refusal.
    default: return EmLoginVerifyError;
  }
}

void CSSOWrapper::OnEngineLoginFailed(DWORD error) {
  const int32_t code = static_cast<int32_t>(error);
  if (!engine_login_pending_) {
    // Not a login's outcome: the windows' login result would tell of a login that nobody made.
    host_->OnEngineFailure(code);
    return;
  }
  engine_login_pending_ = false;
  // Compared as signed, so 0xFFFFFFFF becomes EmLoginStartFailed at stage 3 with 0 rather than the
  // byte 255.
  if (code == kEngineStartFailed) {
    PostZRMsg(EVT_LOGIN_RESULT, EmLoginStartFailed);
    host_->ReportLoginResult(kStageEngineStart, 0);
    return;
  }
  PostZRMsg(EVT_LOGIN_RESULT, error == kEngineVerifyError ? EmLoginVerifyError : EmLoginNetError);
  // Only the low byte is reported: error 9 gives stage 2 with 9 and EmLoginVerifyError, while
  // error 300 gives 44 and EmLoginNetError.
  host_->ReportLoginResult(kStageEngine, static_cast<uint8_t>(error));
}

void CSSOWrapper::OnEngineLoginResult(DWORD status) {
  engine_login_pending_ = false;
  if (status == 0) {
    logged_in_ = 1;
    std::wstring account;
    {
      std::lock_guard<std::mutex> hold(lock_);
      account = info_.account_text;
    }
    // The number is parsed back from the record's text; an empty text gives 0.
    network_->SetAccountNumber(static_cast<uint32_t>(wcstoul(account.c_str(), nullptr, 10)));
    PostZRMsg(EVT_LOGIN_RESULT, EmLoginOK);
    host_->ReportLoginResult(0, 0);
    return;
  }
  // Status 27 posts EmLoginNotApply, and status 3 posts EmLoginVerifyError; both report stage 0
  // with the status's low byte.
  PostZRMsg(EVT_LOGIN_RESULT, status == kServerNotApplied ? EmLoginNotApply : EmLoginVerifyError);
  host_->ReportLoginResult(0, static_cast<uint8_t>(status));
}

// ---- account details -------------------------------------------------------------------------

void CSSOWrapper::RequestAccountInfo() {
  // Every detail is marked kDetailRequested and refresh_mask is set to 15 before sending. A failed
  // pack sends nothing and leaves them marked.
  if (!ticket_) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    info_.refresh_mask = kAllDetails;
    ResetLoginInfo(&info_, SSOLoginInfo::kDetailRequested, kAllDetails);
  }
  svrlib::CKeyValueU16 request;
  request.SetU32(kKeyDetail1, 0);
  request.SetU32(kKeyDetail2, 0);
  request.SetU32(kKeyDetail3, 0);
  std::vector<uint8_t> bytes;
  if (!request.PackTo(&bytes)) return;
  network_->SendRequest(Network::kCommandAccountDetails, bytes.data(), static_cast<uint32_t>(bytes.size()), this,
                        kAccountDetailsParameters, 0, ticket_);
}

// The details change only on a reply with no error and a result of 0; otherwise they keep their
// earlier values. EVT_ACCOUNT_INFO is posted either way with the refresh mask, 15 after
// RequestAccountInfo.
void CSSOWrapper::OnNetworkReply(void*, const uint8_t* reply, uint32_t reply_length, uint32_t error, uint32_t) {
  uint32_t mask = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    svrlib::CKeyValueU16 details;
    uint32_t result = 1;
    if (error == 0 && reply && reply_length > 0 && details.UnpackCopy(reply, reply_length, nullptr) &&
        details.GetU32(kKeyResult, &result) && result == 0) {
      details.GetU32(kKeyDetail1, &info_.details[0]);
      details.GetU32(kKeyDetail2, &info_.details[1]);
      details.GetU32(kKeyDetail3, &info_.details[2]);
      std::string face;
      if (details.GetString(kKeyFaceAddress, &face)) face_address_ = face;
    }
    mask = info_.refresh_mask;
  }
  PostZRMsg(EVT_ACCOUNT_INFO, mask);
}

void CSSOWrapper::OnAccountInfo(DWORD mask) {
  // Only the face-state bit (4) starts the download, and it does so through the bus rather than
  // directly.
  if (mask & kInfoFaceState) PostZRMsg(EVT_FACE_DOWNLOAD, 0);
}

// ---- the face picture ------------------------------------------------------------------------

void CSSOWrapper::DownloadFace() {
  // With no face address, nothing is downloaded and no EVT_FACE_DOWNLOADED follows.
  const std::string address = FaceAddress();
  if (address.empty()) return;
  // Trailing spaces, carriage returns and line feeds are stripped from the converted address.
  std::wstring url = UTF8ToWide(address);
  while (!url.empty() && (url.back() == L' ' || url.back() == L'\r' || url.back() == L'\n')) url.pop_back();
  download_->SetEventMask(kFaceDownloadMask);
  // A download that cannot start reports 1 at once; otherwise OnDownloadFinished or
  // OnDownloadFailed follows.
  if (!download_->Download(url.c_str(), 0, 0, 0)) PostZRMsg(EVT_FACE_DOWNLOADED, 1);
}

// The file goes to the path built for the current account text, deleting any existing file there
// first. A download error, no shared folder, an invalid account text or a failed move all post 1.
void CSSOWrapper::OnDownloadFinished(CWNHttpDownload* download, DWORD error) {
  std::wstring account, folder, path;
  {
    std::lock_guard<std::mutex> hold(lock_);
    account = info_.account_text;
  }
  bool placed = false;
  if (error == 0 && shared_data_(&folder) && BuildFacePicturePath(folder, account, &path)) {
    DeleteFileW(path.c_str());
    placed = download->MoveDownloadFile(path.c_str(), TRUE) != FALSE;
  }
  PostZRMsg(EVT_FACE_DOWNLOADED, placed ? 0 : 1);
}

// A failed download always reports the picture as not in place.
void CSSOWrapper::OnDownloadFailed(CWNHttpDownload*, DWORD) { PostZRMsg(EVT_FACE_DOWNLOADED, 1); }
