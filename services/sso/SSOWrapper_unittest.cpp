/*
 * Drives the login wrapper from the login control's ticket event through to the engine's outcome,
 * the account-details request, the network manager's reply and the face download, and checks the
 * login-info helpers it relies on. Each fixture test builds a wrapper over recording doubles: a
 * login host that keeps the tickets and reports, a fake network manager that keeps requests, a
 * recording control source, and a temporary shared data folder. Bus messages are posted to this
 * thread, so tests pump until a message arrives. Many cases then post message 347 as a marker, so
 * every message posted earlier has been handled before the test checks anything.
 */
#include <winsock2.h>

#include "services/sso/SSOWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/HexText.h"
#include "Util/MessageBoxSeam.h"
#include "Util/testing/ScopedTempDir.h"
#include "framework/testing/PumpMessages.h"
#include "network/codec/KeyValue.h"
#include "network/testing/ScriptedServer.h"
#include "services/sso/KORVAControl/ValueStore.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/testing/RecordingLoginControl.h"
#include "services/sso/testing/SignOnDoubles.h"

namespace {
namespace sso_wrapper_test {

using namespace KTSSO;
using sso_testing::EventBuilder;

// The step 13 is odd and so coprime with 256, so up to 256 bytes never repeat, and no 8-byte run
// of a secret occurs twice. For example, seed 1 gives 1, 14, 27, and wraps at i = 20 to 261 mod
// 256 = 5.
std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

// Key 200 carries the reply's result, and keys 100 to 102 carry the three details that the
// stored-details test reads back as details[0] to details[2]. Key 103, the face address, is left
// out when empty, so a reply can lack it.
std::vector<uint8_t> DetailsReply(uint32_t result, const std::string& face) {
  svrlib::CKeyValueU16 reply;
  reply.SetU32(200, result);
  reply.SetU32(100, 10240);
  reply.SetU32(101, 3);
  reply.SetU32(102, 7);
  if (!face.empty()) reply.SetString(103, face);
  std::vector<uint8_t> bytes;
  reply.PackTo(&bytes);
  return bytes;
}

class SSOWrapperTest : public ::testing::Test {
 protected:
  // Order matters here: COM is set up before the control, the control's value store and source are
  // swapped in before the link is initialised, and the wrapper subscribes before the link gets it
  // as its listener.
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    previous_store_ = korva::SetControlValueStoreForTesting(&store_);
    wrapper_.Link().SetControlSourceForTesting(&source_);
    wrapper_.SubscribeEvents();
    ASSERT_TRUE(wrapper_.Link().Initialize(parent_.get(), &wrapper_));
  }
  // Puts back the value store that SetUp replaced, so later tests and the real control do not read
  // this test's memory store.
  void TearDown() override { korva::SetControlValueStoreForTesting(previous_store_); }

  // The control's ticket event of this program's service (after the request the windows make),
  // with the server's remembered credential when one is given.
  void SignOn(DWORD account, const std::wstring& nickname, const std::vector<uint8_t>& ticket,
              const std::vector<uint8_t>& web_ticket = {}, const std::vector<uint8_t>& credential = {}) {
    // The request comes first, as the windows make it, so the ticket event that follows answers a
    // request.
    ASSERT_TRUE(wrapper_.Link().RequestSTForBind(nullptr));
    EventBuilder event(KORVA_RESULT_GET_TICKET_OK);
    event.Service(kLumoServiceId)
        .Text(keys::kInAccountValue, std::to_wstring(account))
        .DWord(keys::kAccountUin, account)
        .Byte(keys::kAccountType, 1)
        .Text(keys::kNickName, nickname)
        .InfoBytes(keys::kServiceTicket, ticket)
        .InfoBool(keys::kAllowWebTicket, !web_ticket.empty())
        .InfoBytes(keys::kWebServiceTicket, web_ticket);
    if (!credential.empty()) {
      // The control puts the credential both on the event and in its service information.
      event.Bytes(keys::kServerCredential, credential)
          .Byte(keys::kServerCredentialType, 1)
          .InfoBytes(keys::kServerCredential, credential)
          .InfoByte(keys::kServerCredentialType, 1);
    }
    // Goes through the recording control's sink, the same path the real control uses to raise
    // events into the link.
    ASSERT_EQ(S_OK, sso_testing::DeliverEvent(source_.control()->sink.get(), event.bag()));
  }

  // The bus delivers on this thread: pump until `message` was seen `count` times.
  bool WaitFor(DWORD message, size_t count = 1) {
    // The predicate counts every sighting since the last Clear, so callers clear the recorder
    // before they wait on a message again.
    return PumpMessagesUntil([&] { return bus_.Seen(message).size() >= count; });
  }

  sso_testing::BusRecorder bus_;
  korva::CMemoryValueStore store_;
  korva::IValueStore* previous_store_ = nullptr;
  sso_testing::ScopedParentWindow parent_;
  sso_testing::CRecordingControlSource source_;
  sso_testing::RecordingLoginHost host_;
  sso_testing::FakeNetworkMgr network_;
  ScopedTempDir shared_;
  // Declared last, so it is built after host_, network_ and shared_ and destroyed before them. Its
  // destructor can then still withdraw its callback from network_. The folder callback adds a
  // trailing backslash.
  CSSOWrapper wrapper_{&host_, &network_, [this](std::wstring* folder) {
                         *folder = shared_.path() + L"\\";
                         return true;
                       }};
};

TEST_F(SSOWrapperTest, TheTicketGoesToTheControllerAndTheDetailsAreAskedFor) {
  const std::vector<uint8_t> ticket = PatternBytes(32, 1);
  SignOn(10001, L"abcdefghijklmnopqrstuvwxy", ticket);  // 25 characters
  ASSERT_EQ(1u, host_.tickets.size());
  // The controller receives a pointer to the link's own current ticket. The host's copy holds its
  // own bytes, which the next check and the check after ClearLoginAccount confirm.
  EXPECT_EQ(&wrapper_.Link().current_ticket(), host_.handed[0]);
  EXPECT_EQ(wrapper_.handed_ticket(), host_.handed[0]);
  EXPECT_EQ(0u, host_.flags[0]);
  const KT_VUTICKET& copy = host_.tickets[0];
  EXPECT_EQ(10001u, copy.account.account_number);
  ASSERT_EQ(32u, copy.ticket_length);
  EXPECT_NE(wrapper_.Link().current_ticket().ticket_bytes, copy.ticket_bytes);
  EXPECT_EQ(0, std::memcmp(ticket.data(), copy.ticket_bytes, 32));
  // The engine's copy outlives what the link does with its own ticket.
  wrapper_.Link().ClearLoginAccount();
  EXPECT_EQ(0, std::memcmp(ticket.data(), copy.ticket_bytes, 32));

  const SSOLoginInfo info = wrapper_.LoginInfo();
  // The 25-character nickname comes back as its first 18 characters.
  EXPECT_STREQ(L"abcdefghijklmnopqr", info.nickname);
  EXPECT_STREQ(L"10001", info.account_text);
  EXPECT_EQ(15u, info.refresh_mask);
  for (uint32_t detail : info.details) EXPECT_EQ(SSOLoginInfo::kDetailRequested, detail);

  ASSERT_EQ(1u, network_.requests.size());
  const sso_testing::SentRequest& sent = network_.requests[0];
  // The command, the parameters and the flags are checked against the exact values this wrapper
  // sends. The request context is the handed ticket's pointer.
  EXPECT_EQ(0x80000031u, sent.command);
  EXPECT_EQ(&wrapper_, static_cast<CSSOWrapper*>(sent.callback));
  EXPECT_EQ((std::vector<uint32_t>{1000, 1, 10000, 1, 1, 1, 0}), sent.parameters);
  EXPECT_EQ(0u, sent.flags);
  EXPECT_EQ(host_.handed[0], sent.context);
  svrlib::CKeyValueU16 request;
  ASSERT_TRUE(request.UnpackCopy(sent.body.data(), uint32_t(sent.body.size()), nullptr));
  EXPECT_EQ(3u, request.Count());
  // Each of the three detail keys is asked for with the value 0. The value starts at 1 so that a
  // missing key fails.
  for (uint16_t key : {100, 101, 102}) {
    uint32_t value = 1;
    EXPECT_TRUE(request.GetU32(key, &value) && value == 0) << key;
  }
}

TEST_F(SSOWrapperTest, AWebTicketIsKeptOnlyWhenItFits) {
  const struct {
    size_t size;
    uint32_t kept;
  } cases[] = {{512, 512}, {513, 0}, {20, 20}};
  for (const auto& c : cases) {
    SignOn(10001, L"n", PatternBytes(8, 1), PatternBytes(c.size, 3));
    const SSOLoginInfo info = wrapper_.LoginInfo();
    EXPECT_EQ(c.kept, info.web_ticket_length) << c.size;
    if (c.kept) {
      EXPECT_EQ(0, std::memcmp(PatternBytes(c.size, 3).data(), info.web_ticket, c.kept)) << c.size;
    }
  }
}

TEST_F(SSOWrapperTest, ATicketForAnotherServiceIsNotHandedOn) {
  // A ticket for any other service id is ignored, and nothing is handed on or requested.
  EXPECT_EQ(S_OK, wrapper_.OnSSONotify(S_OK, KORVA_RESULT_GET_TICKET_OK, kWebTicketServiceId));
  EXPECT_TRUE(host_.tickets.empty());
  EXPECT_TRUE(network_.requests.empty());
  // A failing HRESULT is returned unchanged and the ticket is not handed on, even for this
  // program's own service.
  EXPECT_EQ(E_FAIL, wrapper_.OnSSONotify(E_FAIL, KORVA_RESULT_GET_TICKET_OK, kLumoServiceId));
  EXPECT_TRUE(host_.tickets.empty());
  wrapper_.RequestAccountInfo();  // no ticket handed on yet: nothing asked
  EXPECT_TRUE(network_.requests.empty());
}

// The control's failures: only the return to the login window is a login result, and it says
// what failed by the error type the control gave (2 refused, 1 no network, else the server).
TEST_F(SSOWrapperTest, ControlFailuresBecomeLoginResultsAndReports) {
  // An error type of 2 means refused, 1 means no network, and any other value, including none at
  // all, falls to the verify (server) result. Must-exit and init-failed events send no login
  // result, only a report.
  const struct {
    LONG code;
    LONG error_type;
    bool result_sent;
    DWORD result;
    std::pair<int, int> report;
  } cases[] = {
      {KORVA_RESULT_ERROR_RETURN_TO_LOGINUI, 2, true, EmLoginNameOrPswWrong, {1, 2}},
      {KORVA_RESULT_ERROR_RETURN_TO_LOGINUI, 1, true, EmLoginNetError, {1, 2}},
      {KORVA_RESULT_ERROR_RETURN_TO_LOGINUI, 3, true, EmLoginVerifyError, {1, 2}},
      {KORVA_RESULT_ERROR_RETURN_TO_LOGINUI, 0, true, EmLoginVerifyError, {1, 2}},
      {KORVA_RESULT_ERROR_MUST_EXIT, 0, false, 0, {1, 3}},
      {KORVA_RESULT_INIT_FAILED, 0, false, 0, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " type " << c.error_type);
    bus_.Clear();
    host_.reports.clear();
    // The control's own event, through the link as the control raises it.
    EventBuilder event(c.code);
    event.Service(kLumoServiceId);
    // With error type 0 the event has neither error key, which covers the case where the control
    // gave no type.
    if (c.error_type != 0) event.Int(keys::kErrorType, c.error_type).DWord(keys::kErrorCode, 500);
    ASSERT_EQ(S_OK, sso_testing::DeliverEvent(source_.control()->sink.get(), event.bag()));
    PostZRMsg(EVT_FACE_DOWNLOADED, 77);  // a marker: everything posted before it has arrived with it
    ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED));
    const std::vector<DWORD> results = bus_.Seen(EVT_LOGIN_RESULT);
    EXPECT_EQ(c.result_sent ? std::vector<DWORD>{c.result} : std::vector<DWORD>{}, results);
    ASSERT_EQ(1u, host_.reports.size());
    EXPECT_EQ(c.report, host_.reports[0]);
  }
}

TEST_F(SSOWrapperTest, TheEnginesOutcomeBecomesTheLoginResult) {
  SignOn(10001, L"n", PatternBytes(8, 1));
  const struct {
    DWORD message;
    DWORD value;
    DWORD result;
    std::pair<int, int> report;
    bool logged_in;
  } cases[] = {
      {EVT_ENGINE_LOGIN_FAILED, 9, EmLoginVerifyError, {2, 9}, false},
      {EVT_ENGINE_LOGIN_FAILED, 8, EmLoginNetError, {2, 8}, false},
      {EVT_ENGINE_LOGIN_FAILED, 255, EmLoginNetError, {2, 255}, false},  // not connected
      // Signed in, but the engine could not start here: neither the network nor code 255.
      {EVT_ENGINE_LOGIN_FAILED, DWORD(-1), EmLoginStartFailed, {3, 0}, false},
      {EVT_ENGINE_LOGIN_RESULT, 27, EmLoginNotApply, {0, 27}, false},
      {EVT_ENGINE_LOGIN_RESULT, 1, EmLoginVerifyError, {0, 1}, false},
      {EVT_ENGINE_LOGIN_RESULT, 0, EmLoginOK, {0, 0}, true},
  };
  // Each case signs on again, because an outcome clears the pending login, and without a pending
  // login a 344 would go to the controller as an engine failure.
  for (const auto& c : cases) {
    bus_.Clear();
    host_.reports.clear();
    SignOn(10001, L"n", PatternBytes(8, 1));  // each outcome ends the login it answers
    // The value is the engine's error (344) or status (345). 8 and 255 become network errors, -1
    // becomes a start failure, 0 on 345 becomes success, and other values map as the table shows.
    ASSERT_TRUE(PostZRMsg(c.message, c.value));
    ASSERT_TRUE(WaitFor(EVT_LOGIN_RESULT)) << c.message << " " << c.value;
    EXPECT_EQ(std::vector<DWORD>{c.result}, bus_.Seen(EVT_LOGIN_RESULT)) << c.value;
    ASSERT_EQ(1u, host_.reports.size());
    EXPECT_EQ(c.report, host_.reports[0]) << c.value;
    EXPECT_EQ(c.logged_in, wrapper_.logged_in()) << c.value;
  }
  // Eight sign-ons ran, but one entry is expected: only the successful outcome gives the account
  // number to the network manager.
  EXPECT_EQ(std::vector<uint32_t>{10001}, network_.account_numbers);
  EXPECT_TRUE(host_.engine_failures.empty());
}

// Once the engine answered the login, or when the controller's Login did not start one, a 344
// is a failed sync start or a folder move the engine refused: the controller hears of it, and
// no login result tells the windows of a login that nobody made.
TEST_F(SSOWrapperTest, AnEngineFailureOutsideALoginIsNoLoginResult) {
  const struct {
    const char* what;
    bool login_started;  // the controller's Login started the engine's login
    DWORD answer;        // the engine's outcome of the login first (0: none)
  } cases[] = {
      {"after the login succeeded", true, EVT_ENGINE_LOGIN_RESULT},
      {"after the login failed", true, EVT_ENGINE_LOGIN_FAILED},
      {"no login started", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // E_FAIL from the host's Login means no engine login started, so engine_login_pending_ never
    // becomes true for that case.
    host_.login_result = c.login_started ? S_OK : E_FAIL;
    SignOn(10001, L"n", PatternBytes(8, 1));
    if (c.answer != 0) {
      ASSERT_TRUE(PostZRMsg(c.answer, c.answer == EVT_ENGINE_LOGIN_RESULT ? 0 : 8));
      ASSERT_TRUE(WaitFor(EVT_LOGIN_RESULT));
    }
    bus_.Clear();
    host_.reports.clear();
    host_.engine_failures.clear();
    // Both -1 and 8 would be login results during a pending login. Here they must reach the
    // controller as engine failures, in order and as signed values.
    for (DWORD error : {DWORD(-1), DWORD(8)}) ASSERT_TRUE(PostZRMsg(EVT_ENGINE_LOGIN_FAILED, error));
    PostZRMsg(EVT_FACE_DOWNLOADED, 77);  // the marker
    ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED));
    EXPECT_TRUE(bus_.Seen(EVT_LOGIN_RESULT).empty());
    EXPECT_TRUE(host_.reports.empty());
    EXPECT_EQ((std::vector<int32_t>{-1, 8}), host_.engine_failures);
  }
  host_.login_result = S_OK;
}

TEST_F(SSOWrapperTest, RepliesThatDoNotParseLeaveTheDetailsAskedFor) {
  SignOn(10001, L"n", PatternBytes(8, 1));
  ASSERT_EQ(1u, network_.requests.size());
  const std::vector<uint8_t> refused = DetailsReply(1, "http://127.0.0.1:1/face.png");
  const std::vector<uint8_t> junk = {1, 2, 3};
  const struct {
    const char* name;
    std::vector<uint8_t> body;
    uint32_t error;
  } cases[] = {{"a refusal", refused, 0}, {"junk", junk, 0}, {"a transport error", DetailsReply(0, ""), 1},
               {"nothing", {}, 0}};
  for (const auto& c : cases) {
    bus_.Clear();
    // The reply is called straight on this thread. The marker that follows lets any message 349 it
    // posted be handled before the checks.
    network_.requests[0].callback->OnNetworkReply(network_.requests[0].context, c.body.data(),
                                                  uint32_t(c.body.size()), c.error, 0x80000031);
    PostZRMsg(EVT_FACE_DOWNLOADED, 77);
    ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED)) << c.name;
    const SSOLoginInfo info = wrapper_.LoginInfo();
    for (uint32_t detail : info.details) EXPECT_EQ(SSOLoginInfo::kDetailRequested, detail) << c.name;
    EXPECT_EQ("", wrapper_.FaceAddress()) << c.name;
  }
}

// A face picture served over HTTP, or a status in its place.
class FaceServer {
 public:
  // Answers one HTTP request per connection with the given status. Only a 200 carries the picture
  // bytes, and the other statuses send an empty body.
  explicit FaceServer(int status)
      : server_([status](lumo_test::ScriptedPeer& peer, int) {
          std::string head, body;
          if (!peer.ReadHttpRequest(&head, &body)) return;
          const std::string picture = "\x89PNG face";
          peer.Write("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                     std::to_string(status == 200 ? picture.size() : 0) + "\r\n\r\n" +
                     (status == 200 ? picture : std::string()));
        }) {}
  // The address ends in a space and a line break, as a reply may carry it. The success test
  // expects the download to work with them present.
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/face/x.png \r\n"; }

 private:
  lumo_test::ScriptedServer server_;
};

TEST_F(SSOWrapperTest, TheDetailsAreStoredAndTheFaceLandsInVUFace) {
  FaceServer face(200);
  SignOn(10001, L"n", PatternBytes(8, 1));
  const std::vector<uint8_t> reply = DetailsReply(0, face.Address());
  // The reply arrives on the library's own thread.
  std::thread library([&] {
    network_.requests[0].callback->OnNetworkReply(network_.requests[0].context, reply.data(), uint32_t(reply.size()),
                                                  0, 0x80000031);
  });
  library.join();
  ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED));
  // Message 348 with 0 marks a placed picture. The file's name is the account number under VUFace
  // in the shared data folder.
  EXPECT_EQ(std::vector<DWORD>{0}, bus_.Seen(EVT_FACE_DOWNLOADED));
  const SSOLoginInfo info = wrapper_.LoginInfo();
  EXPECT_EQ(10240u, info.details[0]);
  EXPECT_EQ(3u, info.details[1]);
  EXPECT_EQ(7u, info.details[2]);
  EXPECT_EQ("\x89PNG face", ScopedTempDir::ReadText(shared_.Child(L"VUFace\\10001.png")));
}

TEST_F(SSOWrapperTest, AFaceThatCannotBePlacedSaysSo) {
  const struct {
    const char* name;
    int status;
    DWORD account;
  } cases[] = {{"the server has none", 404, 10001}, {"not an account number", 200, 10000}};
  for (const auto& c : cases) {
    FaceServer face(c.status);
    bus_.Clear();
    SignOn(c.account, L"n", PatternBytes(8, 1));
    const std::vector<uint8_t> reply = DetailsReply(0, face.Address());
    // Each SignOn adds a request, so the latest one is answered. The null context shows the reply
    // is not matched on its context.
    network_.requests.back().callback->OnNetworkReply(nullptr, reply.data(), uint32_t(reply.size()), 0, 0x80000031);
    ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED)) << c.name;
    EXPECT_EQ(std::vector<DWORD>{1}, bus_.Seen(EVT_FACE_DOWNLOADED)) << c.name;
    EXPECT_FALSE(ScopedTempDir::Exists(shared_.Child(L"VUFace\\" + std::to_wstring(c.account) + L".png")));
  }
}

TEST_F(SSOWrapperTest, DestructionWithdrawsTheReplyCallback) {
  sso_testing::FakeNetworkMgr network;
  {
    // The folder callback fails, and the wrapper subscribes but never signs on, so this covers
    // destruction with nothing in progress.
    CSSOWrapper wrapper(&host_, &network, [](std::wstring*) { return false; });
    wrapper.SubscribeEvents();
  }
  // Exactly one callback is withdrawn, and it is a real pointer.
  ASSERT_EQ(1u, network.removed.size());
  EXPECT_NE(nullptr, network.removed[0]);
  // Its bus handlers went with it: a late message reaches nobody.
  PostZRMsg(EVT_ENGINE_LOGIN_RESULT, 0);
  PostZRMsg(EVT_FACE_DOWNLOADED, 77);
  ASSERT_TRUE(WaitFor(EVT_FACE_DOWNLOADED));
}

// Listens to nothing: a second link only reads the saved accounts back.
class IgnoringListener : public IKTSSONotify {
 public:
  HRESULT OnSSONotify(HRESULT, LONG, DWORD) override { return S_OK; }
};

// Every road a secret travels, with the log captured: the password block into a request, the
// ticket and the web ticket of the ticket event, and the server's remembered credential from
// that event into the link's buffer, the saved entry and the control's store, back out of a
// fresh link's load, through FindAppConfig into RequestSTByConfig's request, and out again when
// the password is forgotten and the account logged out.
TEST_F(SSOWrapperTest, NoSecretReachesTheLog) {
  core_log::ScopedLogCapture log;
  const std::vector<uint8_t> ticket = PatternBytes(32, 0x41);
  const std::vector<uint8_t> web = PatternBytes(40, 0x61);
  const std::string credential_text = "S2SC:remembered-credential-of-10001:7Qx9-kd2Lw";
  const std::vector<uint8_t> credential(credential_text.begin(), credential_text.end());
  uint8_t block[16];
  std::memcpy(block, PatternBytes(16, 0x30).data(), 16);
  // The 16-byte password block goes into a request before the ticket event, so the log is checked
  // along that road too.
  ASSERT_TRUE(wrapper_.Link().RequestST(L"10001", block));
  SignOn(10001, L"n", ticket, web, credential);
  ASSERT_EQ(1u, host_.tickets.size());
  EXPECT_EQ(credential.size(), wrapper_.Link().credential_length());

  std::vector<SSOSavedAccountInfo> saved;
  ASSERT_TRUE(wrapper_.Link().GetSavedAccountList(&saved));
  ASSERT_EQ(1u, saved.size());
  // The credential on the ticket event is what makes the saved entry count as having a password.
  EXPECT_EQ(1u, saved[0].saved_password);

  // A link made later (the next start) loads the entry from the control's store and sends it.
  {
    // The new source shares the process-wide memory store set in SetUp, so this link loads what
    // the first link saved, as a fresh start would.
    sso_testing::CRecordingControlSource source;
    IgnoringListener listener;
    CKTSSOEventConnectPoint reloaded;
    reloaded.SetControlSourceForTesting(&source);
    ASSERT_TRUE(reloaded.Initialize(parent_.get(), &listener));
    ASSERT_TRUE(reloaded.RequestSTByConfig(L"10001"));
    ASSERT_EQ(1u, source.control()->requests.size());
    EXPECT_EQ(credential, source.control()->requests[0].credential);
  }

  BOOL found = FALSE;
  ASSERT_TRUE(wrapper_.Link().FindAppConfig(L"10001", &found));
  EXPECT_TRUE(found);
  const size_t before = source_.control()->requests.size();
  ASSERT_TRUE(wrapper_.Link().RequestSTByConfig(L"10001"));
  ASSERT_EQ(before + 1, source_.control()->requests.size());
  // A request built from a saved config is of the saved-credential kind and carries the same
  // credential bytes.
  EXPECT_EQ(DWORD(kCredentialSaved), source_.control()->requests.back().kind);
  EXPECT_EQ(credential, source_.control()->requests.back().credential);

  ASSERT_TRUE(wrapper_.Link().RemoveSavedAccountPsw(10001));
  // Once the saved password is removed, a request by config is refused, which also writes the
  // failure line checked below.
  EXPECT_FALSE(wrapper_.Link().RequestSTByConfig(L"10001"));
  wrapper_.Link().ClearLoginAccount();

  // The roads were logged along, each line under its source's name, so an empty capture cannot
  // pass.
  EXPECT_TRUE(log.Contains("LoginCtrl_SSOEventConnectPoint: FindAppConfig sucess."));
  EXPECT_TRUE(log.Contains("LoginCtrl_SSOEventConnectPoint: CKTSSOEventConnectPoint::RequestSTByConfig Failed"));
  EXPECT_TRUE(log.Contains("LoginCtrl_SSOEventConnectPoint: *** CKTSSOEventConnectPoint::SaveCreditalBuf ***"));
  EXPECT_TRUE(log.Contains("SSO_SSOWrapper: m_VUOnLine.Request LOGON"));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } secrets[] = {{"ticket", ticket}, {"web ticket", web}, {"password block", PatternBytes(16, 0x30)},
                 {"credential", credential}};
  // No 8 bytes of a secret in a row, raw or as hex in either case, wherever they start.
  const std::vector<std::string> lines = log.lines();
  for (const auto& secret : secrets) {
    // The hex may be upper case, so a lower-case copy is made too. Window at maps to the hex
    // offset 2 * at, 16 characters long. For a 32-byte ticket that gives windows 0 to 24.
    const std::string hex = BytesToHexA(secret.bytes.data(), secret.bytes.size());
    std::string lower = hex;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    const std::string raw(secret.bytes.begin(), secret.bytes.end());
    for (size_t at = 0; at + 8 <= raw.size(); ++at) {
      for (const std::string& piece : {raw.substr(at, 8), hex.substr(2 * at, 16), lower.substr(2 * at, 16)}) {
        for (const std::string& line : lines) {
          EXPECT_EQ(std::string::npos, line.find(piece)) << secret.name << " at " << at << ": " << line;
        }
      }
    }
  }
}

TEST(SSOLoginInfoTest, AccountNumbersForFaceFiles) {
  const struct {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"10000", false}, {L"10001", true},    {L"4294967295", true}, {L"4294967296", false}, {L"012345", false},
      {L"1000", false},  {L"12345678901", false}, {L"1234a", false}, {L"", false},          {L"..\\12345", false},
  };
  // The cases show that 10000 and shorter numbers are rejected, 10001 and 4294967295 pass, and
  // overflow, a leading zero, 11 digits, letters, an empty string and path text are all rejected.
  for (const auto& c : cases) EXPECT_EQ(c.valid, IsValidAccountNumberText(c.text)) << c.text;
}

TEST(SSOLoginInfoTest, TheAccountNumberOfAnAccountText) {
  const struct {
    const wchar_t* text;
    uint32_t number;
  } cases[] = {
      {L"10001", 10001},  {L"1", 1},  {L"0001", 1},  {L"4294967295", 4294967295u},  {L"4294967296", 0},
      {L"0", 0},          {L"", 0},   {L"12a", 0},   {L" 12", 0},  {L"-12", 0},  {L"00000000001", 0},
  };
  // Leading zeros pass up to ten characters, but eleven fail. Overflow, a sign, a space, letters,
  // an empty string and "0" all give 0, so 0 also means "not a number".
  for (const auto& c : cases) EXPECT_EQ(c.number, AccountNumberOf(c.text)) << c.text;
}

TEST(SSOLoginInfoTest, ResetTouchesOnlyTheMaskedParts) {
  SSOLoginInfo info;
  info.face_state = 3;
  lstrcpyW(info.nickname, L"nick");
  lstrcpyW(info.account_text, L"10001");
  info.web_ticket_length = 4;
  info.web_ticket[0] = 9;
  // Detail1 and detail3 set details[0] and details[2] to 5. details[1] keeps its fresh
  // kDetailUnknown, and face_state keeps 3 because it is not in the mask.
  ResetLoginInfo(&info, 5, kInfoDetail1 | kInfoDetail3);
  EXPECT_EQ(5u, info.details[0]);
  EXPECT_EQ(SSOLoginInfo::kDetailUnknown, info.details[1]);
  EXPECT_EQ(5u, info.details[2]);
  EXPECT_EQ(3u, info.face_state);
  // The web ticket's bytes are zeroed along with its length. The identity is left alone until
  // kInfoIdentity is given.
  ResetLoginInfo(&info, 0, kInfoFaceState | kInfoWebTicket);
  EXPECT_EQ(0u, info.face_state);
  EXPECT_EQ(0u, info.web_ticket_length);
  EXPECT_EQ(0, info.web_ticket[0]);
  EXPECT_STREQ(L"nick", info.nickname);
  ResetLoginInfo(&info, 0, kInfoIdentity);
  EXPECT_STREQ(L"", info.nickname);
  EXPECT_STREQ(L"", info.account_text);
}

TEST(SSOLoginInfoTest, TheFacePathIsMadeOnlyForAnAccountNumber) {
  ScopedTempDir shared;
  std::wstring path;
  // The builder joins the folder and the file with a backslash when the folder has none, and it
  // creates VUFace on the way.
  ASSERT_TRUE(BuildFacePicturePath(shared.path(), L"10001", &path));
  EXPECT_EQ(shared.path() + L"\\VUFace\\10001.png", path);
  EXPECT_TRUE(ScopedTempDir::IsDirectory(shared.Child(L"VUFace")));
  // Text that is not an account number, such as a relative path, makes no path even when the
  // folder is valid. An empty folder is refused as well.
  EXPECT_FALSE(BuildFacePicturePath(shared.path() + L"\\", L"..\\..\\evil", &path));
  EXPECT_FALSE(BuildFacePicturePath(L"", L"10001", &path));
}

}  // namespace sso_wrapper_test
}  // namespace
