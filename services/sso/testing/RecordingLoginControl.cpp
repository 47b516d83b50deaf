/*
 * A scripted login control and the pieces a test drives it with. CRecordingLoginControl stores
 * every argument the link passes in public fields and answers with results the test set
 * beforehand. Its factory methods hand out fresh korva objects. CRecordingControlSource makes one
 * control in its constructor, so a test can script it through control() before the link calls
 * CreateControl, and then hands out added references to it. EventBuilder fills a data bag with
 * typed values, and DeliverEvent pushes that bag into whatever sink the link installed.
 */
#include "services/sso/testing/RecordingLoginControl.h"

#include "Util/ThisModule.h"
#include "services/sso/LoginControlKeys.h"

namespace sso_testing {

using korva::CLoginAccountList;
using korva::CLoginBuffer;
using korva::CLoginDataBag;
using korva::LoginValue;

// QueryInterface answers from this table: ILoginControl by direct cast, IDispatch through the
// ILoginControl base. The null pair ends the table.
const utils::ComInterfaceEntry* CRecordingLoginControl::InterfaceTable() {
  static const utils::ComInterfaceEntry kTable[] = {
      {&KTSSO::IID_ILoginControl, &utils::ComCast<CRecordingLoginControl, KTSSO::ILoginControl>},
      {&IID_IDispatch, &utils::ComCastVia<CRecordingLoginControl, KTSSO::ILoginControl, IDispatch>},
      {nullptr, nullptr},
  };
  return kTable;
}

// Each factory call hands over the new object's only reference through Detach, so the caller owns
// it. The control keeps nothing.
HRESULT CRecordingLoginControl::CreateDataBag(KTSSO::ILoginDataBag** bag) {
  *bag = CLoginDataBag::Make().Detach();
  return S_OK;
}

HRESULT CRecordingLoginControl::CreateBuffer(KTSSO::ILoginBuffer** buffer) {
  *buffer = CLoginBuffer::Make().Detach();
  return S_OK;
}

HRESULT CRecordingLoginControl::CreateAccountList(KTSSO::ILoginAccountList** list) {
  *list = CLoginAccountList::Make().Detach();
  return S_OK;
}

// Counts the call and keeps a reference to the last init bag; a null bag clears it. The reserved
// word is ignored.
HRESULT CRecordingLoginControl::Initialize(DWORD, KTSSO::ILoginDataBag* init) {
  ++initialize_calls;
  init_bag = utils::TComPtr<KTSSO::ILoginDataBag>(init);
  return initialize_result;
}

HRESULT CRecordingLoginControl::DoOperation(DWORD code, KTSSO::ILoginDataBag* in, KTSSO::ILoginDataBag** out) {
  RecordedOperation operation;
  operation.code = code;
  operation.in = utils::TComPtr<KTSSO::ILoginDataBag>(in);
  operations.push_back(operation);
  // The out slot is cleared first, so codes other than the two handled below give back null.
  if (out) *out = nullptr;
  // Listing without an out slot fails with E_POINTER, and the call is still recorded. The answer
  // bag holds logged_list under kLoggedAccountList only when a test set one; otherwise it is
  // empty.
  if (code == KTSSO::kOperationListLoggedAccounts) {
    if (!out) return E_POINTER;
    utils::TComPtr<KTSSO::ILoginDataBag> result = CLoginDataBag::Make();
    if (logged_list) CLoginDataBag::From(result.get())->PutListValue(KTSSO::keys::kLoggedAccountList, logged_list.get());
    *out = result.Detach();
    return S_OK;
  }
  // Logout gives an empty bag when one is asked for, and the scripted logout_result either way.
  if (code == KTSSO::kOperationLogoutAccount) {
    if (out) *out = CLoginDataBag::Make().Detach();
    return logout_result;
  }
  return S_OK;
}

HRESULT CRecordingLoginControl::RequestTicket(LPCWSTR account, DWORD kind, KTSSO::ILoginBuffer* credential,
                                              KTSSO::ILoginDataBag* request) {
  RecordedTicketRequest recorded;
  recorded.has_account = account != nullptr;
  if (account) recorded.account = account;
  recorded.kind = kind;
  // Kept apart from credential so a test can tell an empty buffer from no buffer.
  recorded.had_credential = credential != nullptr;
  if (credential) {
    DWORD size = 0;
    BYTE* data = nullptr;
    // Neither call's result is checked. Bytes are copied only when a data pointer comes back, and
    // size is taken as their length.
    credential->GetSize(&size);
    credential->GetData(&data);
    if (data) recorded.credential.assign(data, data + size);
  }
  recorded.request = utils::TComPtr<KTSSO::ILoginDataBag>(request);
  requests.push_back(recorded);
  return request_result;
}

HRESULT CRecordingLoginControl::SetEventSink(IDispatch* new_sink) {
  // Every call counts, including one that passes null and so drops the kept sink.
  ++sink_sets;
  sink = utils::TComPtr<IDispatch>(new_sink);
  return S_OK;
}

HRESULT CRecordingLoginControl::GetAccountStore(KTSSO::ILoginAccountStore** store) {
  *store = korva::CLoginAccountStore::Make().Detach();
  // The only factory that checks its result: a null store gives E_OUTOFMEMORY.
  return *store ? S_OK : E_OUTOFMEMORY;
}

CRecordingControlSource::CRecordingControlSource() {
  utils::TComObject<CRecordingLoginControl>* made = nullptr;
  // If creation fails, control_ stays null and CreateControl answers kLoginControlNotInFile.
  if (SUCCEEDED(utils::TComObject<CRecordingLoginControl>::Create(&made))) control_ = made;
}

CRecordingControlSource::~CRecordingControlSource() {
  // Drops only the source's own reference; references handed out are released by their callers.
  if (control_) control_->Release();
}

int CRecordingControlSource::CreateControl(HWND parent, HWND* host, KTSSO::ILoginControl** control) {
  // Counts failed requests too. The outputs are nulled before any check, so a failure hands out
  // nothing.
  ++calls;
  *host = nullptr;
  *control = nullptr;
  if (failure != 0) return failure;
  if (!control_) return KTSSO::kLoginControlNotInFile;
  if (make_host) {
    // A zero-sized child STATIC window, destroyed along with parent.
    this->host = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
    *host = this->host;
  }
  // The caller gets its own reference, and the source keeps the one it made.
  control_->AddRef();
  *control = control_;
  return KTSSO::kLoginControlCreated;
}

ScopedParentWindow::ScopedParentWindow() {
  // Without WS_VISIBLE the window stays hidden. A null handle from a failed create is skipped on
  // destruction.
  window_ = CreateWindowExW(0, L"STATIC", L"sso test parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                            ThisModule(), nullptr);
}

ScopedParentWindow::~ScopedParentWindow() {
  if (window_) DestroyWindow(window_);
}

EventBuilder::EventBuilder(LONG code) : bag_(CLoginDataBag::Make()) {
  // The LONG code is stored by its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
  object()->PutNumber(KTSSO::keys::kEventCode, LoginValue::Kind::kInt, static_cast<uint32_t>(code));
}

EventBuilder& EventBuilder::Service(DWORD service) { return DWord(KTSSO::keys::kInServiceId, service); }

EventBuilder& EventBuilder::Int(const wchar_t* key, LONG value) {
  object()->PutNumber(key, LoginValue::Kind::kInt, static_cast<uint32_t>(value));
  return *this;
}

EventBuilder& EventBuilder::DWord(const wchar_t* key, DWORD value) {
  object()->PutNumber(key, LoginValue::Kind::kDWord, value);
  return *this;
}

EventBuilder& EventBuilder::Byte(const wchar_t* key, BYTE value) {
  object()->PutNumber(key, LoginValue::Kind::kByte, value);
  return *this;
}

EventBuilder& EventBuilder::Bool(const wchar_t* key, bool value) {
  // Booleans are stored as the numbers 1 or 0, with kind kBool.
  object()->PutNumber(key, LoginValue::Kind::kBool, value ? 1 : 0);
  return *this;
}

EventBuilder& EventBuilder::Text(const wchar_t* key, const std::wstring& value) {
  object()->PutText(key, value);
  return *this;
}

EventBuilder& EventBuilder::Bytes(const wchar_t* key, const std::vector<uint8_t>& value) {
  object()->PutBytes(key, value);
  return *this;
}

CLoginDataBag* EventBuilder::Info() {
  // The nested bag is made and attached under kServiceInfo on first use only, so later Info calls
  // add to the same bag. An event given no Info values has no kServiceInfo entry.
  if (!info_) {
    info_ = CLoginDataBag::Make();
    object()->PutBagValue(KTSSO::keys::kServiceInfo, info_.get());
  }
  return CLoginDataBag::From(info_.get());
}

EventBuilder& EventBuilder::InfoBytes(const wchar_t* key, const std::vector<uint8_t>& value) {
  Info()->PutBytes(key, value);
  return *this;
}

EventBuilder& EventBuilder::InfoBool(const wchar_t* key, bool value) {
  Info()->PutNumber(key, LoginValue::Kind::kBool, value ? 1 : 0);
  return *this;
}

EventBuilder& EventBuilder::InfoByte(const wchar_t* key, BYTE value) {
  Info()->PutNumber(key, LoginValue::Kind::kByte, value);
  return *this;
}

HRESULT DeliverEvent(IDispatch* sink, KTSSO::ILoginDataBag* event) {
  VARIANT argument;
  VariantInit(&argument);
  // The event is lent without AddRef for the length of the call, and no VariantClear follows, so
  // the caller's reference is untouched.
  argument.vt = VT_DISPATCH;
  argument.pdispVal = event;
  // One positional argument and no named ones. No result, exception info or argument-error slot is
  // requested.
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  return sink->Invoke(0, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

}  // namespace sso_testing
