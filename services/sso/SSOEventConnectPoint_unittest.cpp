/*
 * Tests CKTSSOEventConnectPoint by driving it against a recording login control that the fixture's
 * source hands out in place of the hosted one. Each fixture enters an apartment, installs an
 * in-memory value store for the control and points the link at the recording source. Tests then
 * call Initialize, build events with EventBuilder and fire them at the sink the link attached.
 * They check the link's accessors, the requests and operations the control recorded, the
 * listener's notices and any message boxes shown. Saved-account lists are written through the
 * control into that store, so a second link in the same test can load them again.
 */
#include "services/sso/SSOEventConnectPoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/HexText.h"
#include "Util/testing/MessageBoxRecorder.h"
#include "services/sso/KORVAControl/ValueStore.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/testing/RecordingLoginControl.h"

namespace {
namespace sso_event_connect_point_test {

using namespace KTSSO;
using korva::CLoginDataBag;
using korva::LoginValue;
using sso_testing::EventBuilder;

// One listener callback's three arguments, kept in arrival order so a test can check the result,
// event code and service of each event the link forwarded.
struct Notice {
  HRESULT result;
  LONG code;
  DWORD service;
};

// Listener handed to Initialize; it records every notice and always answers S_OK, so the link's
// event handling never meets a listener failure in these tests.
class RecordingListener : public IKTSSONotify {
 public:
  HRESULT OnSSONotify(HRESULT result, LONG code, DWORD service) override {
    notices.push_back({result, code, service});
    return S_OK;
  }
  std::vector<Notice> notices;
};

// Deterministic bytes where byte i is seed + 7*i, wrapping mod 256: Pattern(3, 1) is {1, 8, 15}
// and Pattern(40, 3) starts {3, 10, 17}. Different seeds give tickets, keys and credentials that
// memcmp can tell apart, showing which one the link kept.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class SSOEventConnectPointTest : public ::testing::Test {
 protected:
  // Runs before each test. It enters a single-threaded apartment and installs the memory store,
  // remembering the previous one. It also points the link at source_, so Initialize takes its
  // control from the recording source.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    previous_store_ = korva::SetControlValueStoreForTesting(&store_);
    link_.SetControlSourceForTesting(&source_);
  }
  // Puts back the store that was installed before SetUp, so later tests start from the same global
  // state.
  void TearDown() override {
    korva::SetControlValueStoreForTesting(previous_store_);
  }

  // ASSERT in a void helper only returns from the helper: a failure marks the test failed while
  // the caller goes on. On success the recording control exists and holds the sink the link
  // attached.
  void Initialize() {
    ASSERT_TRUE(link_.Initialize(parent_.get(), &listener_));
    ASSERT_TRUE(control());
    ASSERT_TRUE(control()->sink);
  }
  // The control the source gives out; tests use it both to preset its answers before Initialize
  // and to inspect what the link sent it afterwards.
  sso_testing::CRecordingLoginControl* control() { return source_.control(); }
  // Raises an event bag through the sink the link registered and returns the HRESULT of that
  // delivery.
  HRESULT Deliver(const EventBuilder& event) { return sso_testing::DeliverEvent(control()->sink.get(), event.bag()); }

  // A ticket event of this program's service as the control raises it.
  static EventBuilder TicketEvent(DWORD account, const std::wstring& text, const std::vector<uint8_t>& ticket,
                                  const std::vector<uint8_t>& credential = Pattern(40, 3)) {
    // Carries the account fields at top level and the ticket, service key and credential as info
    // fields. The credential appears in both places. The default credential Pattern(40, 3) makes
    // credential_length() read 40, and the service key is always Pattern(16, 9).
    EventBuilder event(KORVA_RESULT_GET_TICKET_OK);
    event.Service(kLumoServiceId)
        .Text(keys::kInAccountValue, text)
        .DWord(keys::kAccountUin, account)
        .Byte(keys::kAccountType, 1)
        .Text(keys::kNickName, L"nick" + text)
        .Bytes(keys::kServerCredential, credential)
        .Byte(keys::kServerCredentialType, 1)
        .InfoBytes(keys::kServiceTicket, ticket)
        .InfoBytes(keys::kServiceKey, Pattern(16, 9))
        .InfoBytes(keys::kServerCredential, credential)
        .InfoByte(keys::kServerCredentialType, 1);
    return event;
  }

  // A login as the windows start it: a request (which asks the control to remember the
  // password), then the control's ticket event. The request is not kept in the record.
  HRESULT LogIn(const EventBuilder& event) {
    // Returning E_FAIL on a refused request lets callers' ASSERT_EQ(S_OK, LogIn(...)) stop before
    // any event is delivered.
    if (!link_.RequestSTForBind(nullptr)) return E_FAIL;
    // Clearing the record means any request seen afterwards was triggered by the event or by the
    // test, such as a ticket refresh.
    control()->requests.clear();
    return Deliver(event);
  }

  // Built fresh on each call, so the result reflects every save or removal made since the previous
  // call.
  std::vector<SSOSavedAccountInfo> Saved() {
    std::vector<SSOSavedAccountInfo> saved;
    link_.GetSavedAccountList(&saved);
    return saved;
  }

  // Members are destroyed in reverse order, so link_ goes first while the source, window,
  // listener, recorder and store it refers to still exist.
  korva::CMemoryValueStore store_;
  korva::IValueStore* previous_store_ = nullptr;
  const std::vector<ScopedMessageBoxRecorder::Box>& boxes() const { return recorder_.boxes(); }
  // Captures the message boxes shown during the test; boxes() returns them in the order they were
  // shown, and Clear empties the record.
  ScopedMessageBoxRecorder recorder_;
  RecordingListener listener_;
  sso_testing::ScopedParentWindow parent_;
  sso_testing::CRecordingControlSource source_;
  CKTSSOEventConnectPoint link_;
};

// ---- initialisation --------------------------------------------------------------------------

TEST_F(SSOEventConnectPointTest, InitializeSetsTheServiceUpAndAsksForPopupNotices) {
  // Before Initialize the service id holds the constructor's initial value. Initialize replaces it
  // with the program's own id, and the checks below read back the init bag the control received.
  EXPECT_EQ(kInitialServiceId, link_.service_id());
  Initialize();
  EXPECT_EQ(kLumoServiceId, link_.service_id());
  EXPECT_TRUE(link_.initialized());
  CLoginDataBag* init = CLoginDataBag::From(control()->init_bag.get());
  ASSERT_TRUE(init);
  std::wstring app;
  uint32_t service = 0, pl = 0, version = 0;
  EXPECT_TRUE(init->ReadString(keys::kInitAppName, &app));
  EXPECT_EQ(L"Halvix", app);
  EXPECT_TRUE(init->ReadNumber(keys::kInitServiceId, LoginValue::Kind::kDWord, &service));
  EXPECT_EQ(kLumoServiceId, service);
  EXPECT_TRUE(init->ReadNumber(keys::kInitServicePL, LoginValue::Kind::kDWord, &pl));
  EXPECT_EQ(3000u, pl);
  EXPECT_TRUE(init->ReadNumber(keys::kInitAppClientVersion, LoginValue::Kind::kDWord, &version));
  EXPECT_EQ(0x100u, version);
  // Initialisation sends exactly one operation: a set-options call whose input bag asks the
  // control for popup notices.
  ASSERT_EQ(1u, control()->operations.size());
  EXPECT_EQ(kOperationSetOptions, control()->operations[0].code);
  uint32_t notify = 0;
  EXPECT_TRUE(CLoginDataBag::From(control()->operations[0].in.get())
                  ->ReadNumber(keys::kOptionNeedPopupNotify, LoginValue::Kind::kBool, &notify));
  EXPECT_EQ(1u, notify);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SSOEventConnectPointTest, InitializeTwiceCreatesOneControl) {
  // The second call finds the control already made. The source is asked once, and the control sees
  // one Initialize and one sink attachment.
  Initialize();
  Initialize();
  EXPECT_EQ(1, source_.calls);
  EXPECT_EQ(1, control()->initialize_calls);
  EXPECT_EQ(1, control()->sink_sets);
}

TEST_F(SSOEventConnectPointTest, InitializeNeedsAWindowAndAListener) {
  // Either missing argument fails before the source is asked and without a message box, so the
  // argument checks come before control creation.
  EXPECT_FALSE(link_.Initialize(nullptr, &listener_));
  EXPECT_FALSE(link_.Initialize(parent_.get(), nullptr));
  EXPECT_EQ(0, source_.calls);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SSOEventConnectPointTest, EachCreationFailureShowsItsNumber) {
  // The source fails creation at step `failure`, 1 through 5. Each step shows exactly one
  // information box whose text carries that number in brackets, e.g. step 3 shows [3].
  for (int failure = 1; failure <= 5; ++failure) {
    // A fresh link and source for each step keeps one failed Initialize from affecting the next.
    // The fixture's recorder still catches the box and is cleared each round.
    CKTSSOEventConnectPoint link;
    sso_testing::CRecordingControlSource source;
    source.failure = failure;
    link.SetControlSourceForTesting(&source);
    recorder_.Clear();
    EXPECT_FALSE(link.Initialize(parent_.get(), &listener_)) << failure;
    ASSERT_EQ(1u, boxes().size()) << failure;
    EXPECT_EQ(L"登录控件创建失败，错误码[" + std::to_wstring(failure) + L"]。", boxes()[0].text);
    EXPECT_EQ(L"提示", boxes()[0].caption);
    EXPECT_EQ(UINT(MB_ICONINFORMATION), boxes()[0].type);
  }
}

TEST_F(SSOEventConnectPointTest, ARefusedInitialisationIsShownAndFails) {
  // The control refuses its own Initialize. make_host asks the source to create a real host
  // window, so its destruction can be checked.
  control()->initialize_result = E_INVALIDARG;
  source_.make_host = true;
  EXPECT_FALSE(link_.Initialize(parent_.get(), &listener_));
  EXPECT_FALSE(link_.initialized());
  // Neither the control nor its host window outlive the failure.
  ASSERT_NE(nullptr, source_.host);
  // The failure unwinds completely: the host window is destroyed and the sink is detached from the
  // control.
  EXPECT_FALSE(IsWindow(source_.host));
  EXPECT_FALSE(control()->sink);
  // AddRef followed by Release returns the remaining count; 1 shows the link gave back every
  // reference it had taken on the control.
  control()->AddRef();
  EXPECT_EQ(1u, control()->Release());  // the source's reference only
  // A refused initialisation shows an error box distinct from the numbered creation boxes, and no
  // set-options operation follows.
  ASSERT_EQ(1u, boxes().size());
  EXPECT_EQ(L"Init KORVA Control Failed!", boxes()[0].text);
  EXPECT_EQ(L"Error", boxes()[0].caption);
  EXPECT_EQ(UINT(MB_ICONERROR), boxes()[0].type);
  EXPECT_TRUE(control()->operations.empty());
}

// ---- events ----------------------------------------------------------------------------------

TEST_F(SSOEventConnectPointTest, InvokeTakesExactlyOneDispatchArgumentOfMemberZero) {
  Initialize();
  EventBuilder event(KORVA_RESULT_INIT_FAILED);
  event.Service(kLumoServiceId);
  VARIANT arguments[2];
  VariantInit(&arguments[0]);
  VariantInit(&arguments[1]);
  struct Case {
    const char* name;
    DISPID member;
    UINT count;
    VARTYPE type;
    HRESULT expected;
    bool heard;
  };
  // Only member 0 with exactly one VT_DISPATCH argument reaches the event handler. Another member
  // is accepted silently with S_OK. A wrong count gives DISP_E_BADPARAMCOUNT and a wrong type
  // gives DISP_E_TYPEMISMATCH, and none of these notify the listener.
  const Case cases[] = {
      {"another member", 1, 1, VT_DISPATCH, S_OK, false},
      {"no argument", 0, 0, VT_DISPATCH, DISP_E_BADPARAMCOUNT, false},
      {"two arguments", 0, 2, VT_DISPATCH, DISP_E_BADPARAMCOUNT, false},
      {"a number", 0, 1, VT_I4, DISP_E_TYPEMISMATCH, false},
      {"an event", 0, 1, VT_DISPATCH, S_OK, true},
  };
  for (const Case& c : cases) {
    listener_.notices.clear();
    // Both slots are filled every round so the two-argument case has valid contents; the count in
    // DISPPARAMS decides how many slots Invoke sees.
    for (VARIANT& argument : arguments) {
      argument.vt = c.type;
      if (c.type == VT_DISPATCH) {
        argument.pdispVal = event.bag();
      } else {
        argument.lVal = 2;
      }
    }
    DISPPARAMS params = {arguments, nullptr, c.count, 0};
    EXPECT_EQ(c.expected, link_.Invoke(c.member, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr))
        << c.name;
    EXPECT_EQ(c.heard ? 1u : 0u, listener_.notices.size()) << c.name;
  }
  // Member 0 with no DISPPARAMS at all is still answered with S_OK.
  EXPECT_EQ(S_OK, link_.Invoke(0, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(SSOEventConnectPointTest, AnUnreadableEventIsReportedAsAFailure) {
  Initialize();
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_DISPATCH;
  argument.pdispVal = nullptr;
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  // A null dispatch argument is still accepted by Invoke with S_OK.
  EXPECT_EQ(S_OK, link_.Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  utils::TComPtr<ILoginDataBag> no_code = CLoginDataBag::Make();
  // A bag with no result code is likewise accepted. Both cases reach the listener as E_FAIL with
  // code 0 and service 0.
  EXPECT_EQ(S_OK, sso_testing::DeliverEvent(control()->sink.get(), no_code.get()));
  ASSERT_EQ(2u, listener_.notices.size());
  for (const Notice& n : listener_.notices) {
    EXPECT_EQ(E_FAIL, n.result);
    EXPECT_EQ(0, n.code);
    EXPECT_EQ(0u, n.service);
  }
}

TEST_F(SSOEventConnectPointTest, ATicketEventTakesTheAccountTheTicketAndSavesTheAccount) {
  Initialize();
  // A single login fills the ticket from the event's info fields, takes the account fields and
  // saves the account.
  const std::vector<uint8_t> ticket = Pattern(32, 1);
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", ticket)));
  const KT_VUTICKET& t = link_.current_ticket();
  EXPECT_EQ(10001u, t.account.account_number);
  EXPECT_STREQ(L"10001", t.account.account_text);
  EXPECT_STREQ(L"nick10001", t.account.nickname);
  EXPECT_EQ(1u, t.account.account_type);
  // The event carries no application value, so this one comes from the link's own service values.
  EXPECT_EQ(158u, t.application);
  ASSERT_EQ(32u, t.ticket_length);
  EXPECT_EQ(0, std::memcmp(ticket.data(), t.ticket_bytes, 32));
  EXPECT_EQ(0, std::memcmp(Pattern(16, 9).data(), link_.service_key(), 16));
  EXPECT_TRUE(link_.logged_in());
  // 40 is the length of the default Pattern(40, 3) credential kept from the event.
  EXPECT_EQ(40u, link_.credential_length());
  ASSERT_EQ(1u, listener_.notices.size());
  EXPECT_EQ(S_OK, listener_.notices[0].result);
  EXPECT_EQ(KORVA_RESULT_GET_TICKET_OK, listener_.notices[0].code);
  EXPECT_EQ(kLumoServiceId, listener_.notices[0].service);
  // The account is saved once, with saved_password 1.
  const std::vector<SSOSavedAccountInfo> saved = Saved();
  ASSERT_EQ(1u, saved.size());
  EXPECT_EQ(10001u, saved[0].account.account_number);
  EXPECT_EQ(1u, saved[0].saved_password);
}

TEST_F(SSOEventConnectPointTest, TicketBytesOfLengthZeroAreRefused) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  // An empty ticket is refused: the earlier 8-byte Pattern(8, 1) ticket stays in place instead of
  // being cleared.
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", {})));
  ASSERT_EQ(8u, link_.current_ticket().ticket_length);
  EXPECT_EQ(0, std::memcmp(Pattern(8, 1).data(), link_.current_ticket().ticket_bytes, 8));
}

TEST_F(SSOEventConnectPointTest, CredentialsOverFiveHundredTwelveBytesAreNotKept) {
  Initialize();
  const struct {
    size_t size;
    DWORD kept;
  } cases[] = {{512, 512}, {513, 0}, {1, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1), Pattern(c.size, 2))));
    EXPECT_EQ(c.kept, link_.credential_length()) << c.size;
  }
}

TEST_F(SSOEventConnectPointTest, WebTicketsUpTo1023BytesAreKept) {
  Initialize();
  const struct {
    size_t size;
    DWORD stored;
    bool copied;
  } cases[] = {{1023, 1023, false}, {1024, 0, false}, {513, 513, false}, {512, 512, true}, {0, 0, false}};
  for (const auto& c : cases) {
    EventBuilder event(KORVA_RESULT_GET_TICKET_OK);
    // A ticket event for the web-ticket service carries only a service ticket, which goes to the
    // web-ticket store.
    event.Service(kWebTicketServiceId).InfoBytes(keys::kServiceTicket, Pattern(c.size, 5));
    ASSERT_EQ(S_OK, Deliver(event));
    uint8_t out[512];
    // The 0xEE fill shows whether any byte was written into out.
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(c.stored, link_.GetServiceTicketHttp(out)) << c.size;
    if (c.copied) {
      EXPECT_EQ(0, std::memcmp(Pattern(c.size, 5).data(), out, c.size)) << c.size;
    } else {
      EXPECT_EQ(0xEE, out[0]) << c.size;
    }
  }
}

TEST_F(SSOEventConnectPointTest, AWebTicketEventLeavesTheProgramsTicketAlone) {
  Initialize();
  EventBuilder event(KORVA_RESULT_GET_TICKET_OK);
  event.Service(kWebTicketServiceId)
      .DWord(keys::kAccountUin, 10002)
      .InfoBytes(keys::kServiceTicket, Pattern(20, 5));
  // The event is still forwarded with its own service id. It names an account, yet the program's
  // ticket, login state and saved list all stay unchanged.
  ASSERT_EQ(S_OK, Deliver(event));
  EXPECT_EQ(0u, link_.current_ticket().ticket_length);
  EXPECT_EQ(0u, link_.current_ticket().account.account_number);
  EXPECT_FALSE(link_.logged_in());
  EXPECT_TRUE(Saved().empty());
  ASSERT_EQ(1u, listener_.notices.size());
  EXPECT_EQ(KORVA_RESULT_GET_TICKET_OK, listener_.notices[0].code);
  EXPECT_EQ(kWebTicketServiceId, listener_.notices[0].service);
}

TEST_F(SSOEventConnectPointTest, TheWebTicketOfATicketEventNeedsItsPermission) {
  Initialize();
  for (bool allowed : {false, true}) {
    EventBuilder event = TicketEvent(10001, L"10001", Pattern(8, 1));
    // The web service ticket inside a program-ticket event is kept only when the allow flag is
    // set: the stored length reads 0 when refused and 100 when allowed.
    event.InfoBool(keys::kAllowWebTicket, allowed).InfoBytes(keys::kWebServiceTicket, Pattern(100, 4));
    ASSERT_EQ(S_OK, Deliver(event));
    EXPECT_EQ(allowed ? 100u : 0u, link_.GetServiceTicketHttp(nullptr)) << allowed;
  }
}

TEST_F(SSOEventConnectPointTest, ATicketUpdateForAnotherAccountIsIgnored) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  listener_.notices.clear();
  // An update for account 10002 while 10001 is logged in produces no notice and no request, and
  // leaves no refresh pending.
  EventBuilder other(KORVA_RESULT_TICKET_UPDATED);
  other.Service(kLumoServiceId).DWord(keys::kAccountUin, 10002);
  EXPECT_EQ(S_OK, Deliver(other));
  EXPECT_TRUE(listener_.notices.empty());
  EXPECT_TRUE(control()->requests.empty());
  EXPECT_FALSE(link_.refresh_pending());

  // An update for the logged-in account is forwarded to the listener. It triggers a quick-login
  // refresh for that account's text, with neither credential nor request bag, and marks a refresh
  // pending.
  EventBuilder same(KORVA_RESULT_TICKET_UPDATED);
  same.Service(kLumoServiceId).DWord(keys::kAccountUin, 10001);
  EXPECT_EQ(S_OK, Deliver(same));
  ASSERT_EQ(1u, listener_.notices.size());
  ASSERT_EQ(1u, control()->requests.size());
  const sso_testing::RecordedTicketRequest& refresh = control()->requests[0];
  EXPECT_EQ(L"10001", refresh.account);
  EXPECT_EQ(DWORD(kCredentialQuickLogin), refresh.kind);
  EXPECT_FALSE(refresh.had_credential);
  EXPECT_FALSE(refresh.request);
  EXPECT_TRUE(link_.refresh_pending());
}

TEST_F(SSOEventConnectPointTest, ARefreshedTicketOnlyReplacesTheTicketBytes) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  EventBuilder update(KORVA_RESULT_TICKET_UPDATED);
  update.Service(kLumoServiceId).DWord(keys::kAccountUin, 10001);
  ASSERT_EQ(S_OK, Deliver(update));
  ASSERT_TRUE(link_.refresh_pending());
  // With a refresh pending, the next ticket event replaces only the ticket bytes, now 12 long.
  // Account 10001 stays, and the event's account 10009 is neither taken nor saved.
  ASSERT_EQ(S_OK, Deliver(TicketEvent(10009, L"10009", Pattern(12, 2))));
  EXPECT_EQ(10001u, link_.current_ticket().account.account_number);
  EXPECT_EQ(12u, link_.current_ticket().ticket_length);
  ASSERT_EQ(1u, Saved().size());
  EXPECT_EQ(10001u, Saved()[0].account.account_number);
}

TEST_F(SSOEventConnectPointTest, APopupForThisServiceIsAlwaysSuppressed) {
  Initialize();
  const struct {
    const char* name;
    DWORD service;
    LONG popup;
    LONG error_type;
    bool suppressed;
  } cases[] = {
      {"this service", kLumoServiceId, KORVA_UI_POPUP_ERROR_OCCUR, 2, true},
      {"this service, network error", kLumoServiceId, KORVA_UI_POPUP_ERROR_OCCUR, 1, true},
      {"another service", kWebTicketServiceId, KORVA_UI_POPUP_ERROR_OCCUR, 2, false},
      {"another service, network error", kWebTicketServiceId, KORVA_UI_POPUP_ERROR_OCCUR, 1, true},
      {"another popup", kLumoServiceId, 3, 1, false},
  };
  for (const auto& c : cases) {
    EventBuilder popup(KORVA_RESULT_UI_POPUP_NOTIFY);
    popup.Service(c.service).Int(keys::kPopupCode, c.popup).Int(keys::kErrorType, c.error_type);
    ASSERT_EQ(S_OK, Deliver(popup)) << c.name;
    uint32_t dont = 0;
    // The link answers by writing kPopupDontShow into the event bag itself, so the test reads it
    // back from the builder's object.
    EXPECT_EQ(c.suppressed, popup.object()->ReadNumber(keys::kPopupDontShow, LoginValue::Kind::kBool, &dont) && dont)
        << c.name;
  }
}

TEST_F(SSOEventConnectPointTest, AReturnToLoginEventKeepsTheError) {
  Initialize();
  EventBuilder event(KORVA_RESULT_ERROR_RETURN_TO_LOGINUI);
  event.Service(kLumoServiceId).Int(keys::kErrorType, 2).DWord(keys::kErrorCode, 403);
  // Error type and code are copied from the event into the link.
  ASSERT_EQ(S_OK, Deliver(event));
  EXPECT_EQ(2, link_.last_error_type());
  EXPECT_EQ(403u, link_.last_error_code());
  EventBuilder bare(KORVA_RESULT_ERROR_RETURN_TO_LOGINUI);
  bare.Service(kLumoServiceId);
  // An event without them resets both to 0 instead of keeping the earlier values; both events are
  // forwarded.
  ASSERT_EQ(S_OK, Deliver(bare));
  EXPECT_EQ(0, link_.last_error_type());
  EXPECT_EQ(0u, link_.last_error_code());
  ASSERT_EQ(2u, listener_.notices.size());
  EXPECT_EQ(KORVA_RESULT_ERROR_RETURN_TO_LOGINUI, listener_.notices[1].code);
}

// ---- requests --------------------------------------------------------------------------------

TEST_F(SSOEventConnectPointTest, RequestSTSendsTheBlockAndZeroesTheCallersCopy) {
  uint8_t block[16];
  std::memcpy(block, Pattern(16, 11).data(), 16);
  // The caller's block is zeroed on every path: refused before Initialize, accepted, and refused
  // by the control.
  EXPECT_FALSE(link_.RequestST(L"10001", block));  // not initialised: refused, still zeroed
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(block, block + 16));

  Initialize();
  std::memcpy(block, Pattern(16, 11).data(), 16);
  EXPECT_TRUE(link_.RequestST(L"10001", block));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(block, block + 16));
  ASSERT_EQ(1u, control()->requests.size());
  const sso_testing::RecordedTicketRequest& r = control()->requests[0];
  EXPECT_EQ(L"10001", r.account);
  EXPECT_EQ(DWORD(kCredentialPasswordBlock), r.kind);
  // The control still receives the original 16 bytes, so the link copies them before wiping the
  // caller's buffer.
  EXPECT_EQ(Pattern(16, 11), r.credential);
  CLoginDataBag* request = CLoginDataBag::From(r.request.get());
  ASSERT_TRUE(request);
  // The request bag nests a specify-login bag with remember-password set. It has no proxy bag
  // because the proxy settings are still type 0.
  const LoginValue* specify = request->Find(keys::kSpecifyLoginData);
  ASSERT_TRUE(specify && specify->kind == LoginValue::Kind::kBag);
  uint32_t remember = 0;
  EXPECT_TRUE(CLoginDataBag::From(specify->bag.get())
                  ->ReadNumber(keys::kRememberPasswordLogin, LoginValue::Kind::kBool, &remember));
  EXPECT_EQ(1u, remember);
  EXPECT_EQ(nullptr, request->Find(keys::kProxyData));

  control()->request_result = E_FAIL;
  std::memcpy(block, Pattern(16, 11).data(), 16);
  EXPECT_FALSE(link_.RequestST(L"10001", block));
  EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(block, block + 16));
}

TEST_F(SSOEventConnectPointTest, OnlyAnHttpProxyWithHostAndPortIsPassedOn) {
  Initialize();
  const struct {
    uint32_t type;
    const wchar_t* host;
    uint16_t port;
    bool passed;
  } cases[] = {
      {3, L"proxy.example", 8080, true}, {2, L"proxy.example", 8080, false}, {5, L"proxy.example", 1080, false},
      {3, L"", 8080, false},             {3, L"proxy.example", 0, false},    {0, L"", 0, false},
  };
  for (const auto& c : cases) {
    // Each round rewrites the settings and sends a bind request. Only type 3 with a non-empty host
    // and a non-zero port adds a proxy bag, and then all five fields are copied with proxy type
    // written as 1.
    SSOProxySettings* proxy = link_.proxy_settings();
    proxy->type = c.type;
    wcscpy(proxy->host, c.host);
    proxy->port = c.port;
    wcscpy(proxy->user_name, L"user");
    wcscpy(proxy->password, L"pass");
    wcscpy(proxy->domain, L"dom");
    ASSERT_TRUE(link_.RequestSTForBind(nullptr));
    CLoginDataBag* request = CLoginDataBag::From(control()->requests.back().request.get());
    const LoginValue* data = request->Find(keys::kProxyData);
    EXPECT_EQ(c.passed, data != nullptr) << c.type << " " << c.port;
    if (!data || !c.passed) continue;
    CLoginDataBag* bag = CLoginDataBag::From(data->bag.get());
    std::wstring text;
    uint32_t number = 0;
    EXPECT_TRUE(bag->ReadString(keys::kProxyAddress, &text) && text == L"proxy.example");
    EXPECT_TRUE(bag->ReadNumber(keys::kProxyPort, LoginValue::Kind::kWord, &number) && number == 8080);
    EXPECT_TRUE(bag->ReadString(keys::kProxyUserName, &text) && text == L"user");
    EXPECT_TRUE(bag->ReadString(keys::kProxyPassword, &text) && text == L"pass");
    EXPECT_TRUE(bag->ReadString(keys::kProxyDomain, &text) && text == L"dom");
    EXPECT_TRUE(bag->ReadNumber(keys::kProxyType, LoginValue::Kind::kByte, &number) && number == 1);
  }
  // The bind request with a null account sends no account field, the quick-login kind and no
  // credential.
  const sso_testing::RecordedTicketRequest& bind = control()->requests.back();
  EXPECT_FALSE(bind.has_account);
  EXPECT_EQ(DWORD(kCredentialQuickLogin), bind.kind);
  EXPECT_FALSE(bind.had_credential);
}

TEST_F(SSOEventConnectPointTest, RequestsNeedAnInitialisedControl) {
  // Before Initialize both requests are refused; after it, a refusal by the control also comes
  // back as FALSE.
  EXPECT_FALSE(link_.RequestSTForBind(L"10001"));
  EXPECT_FALSE(link_.RequestSTByConfig(L"10001"));
  Initialize();
  control()->request_result = E_FAIL;
  EXPECT_FALSE(link_.RequestSTForBind(L"10001"));
}

TEST_F(SSOEventConnectPointTest, SavingAnAccountAgainMovesItToTheFrontOnce) {
  Initialize();
  // Logging in 10001, 10002, 10003 and then 10002 again leaves three entries, with the repeat
  // moved to the front: 10002, 10003, 10001.
  for (DWORD account : {10001u, 10002u, 10003u, 10002u}) {
    ASSERT_EQ(S_OK, LogIn(TicketEvent(account, std::to_wstring(account), Pattern(8, 1))));
  }
  const std::vector<SSOSavedAccountInfo> saved = Saved();
  ASSERT_EQ(3u, saved.size());
  EXPECT_EQ(10002u, saved[0].account.account_number);
  EXPECT_EQ(10003u, saved[1].account.account_number);
  EXPECT_EQ(10001u, saved[2].account.account_number);

  // The list outlives the control: a new link loads it from the control's store.
  CKTSSOEventConnectPoint second;
  // A second link with its own source but the same store_, so it starts with no control yet finds
  // the saved list.
  sso_testing::CRecordingControlSource source;
  second.SetControlSourceForTesting(&source);
  ASSERT_TRUE(second.Initialize(parent_.get(), &listener_));
  std::vector<SSOSavedAccountInfo> reloaded;
  second.GetSavedAccountList(&reloaded);
  ASSERT_EQ(3u, reloaded.size());
  EXPECT_EQ(10002u, reloaded[0].account.account_number);
}

TEST_F(SSOEventConnectPointTest, FindAppConfigComparesAccountTextsWithCase) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"Alice7", Pattern(8, 1))));
  BOOL found = TRUE;
  // Matching is exact and case-sensitive: "alice7" misses the saved "Alice7" and sets *found to
  // FALSE.
  EXPECT_FALSE(link_.FindAppConfig(L"alice7", &found));
  EXPECT_FALSE(found);
  // The exact text matches, sets *found to TRUE and keeps the entry's account text.
  EXPECT_TRUE(link_.FindAppConfig(L"Alice7", &found));
  EXPECT_TRUE(found);
  EXPECT_STREQ(L"Alice7", link_.found_account_text());
}

TEST_F(SSOEventConnectPointTest, RequestSTByConfigSendsOnlyTheMatchedAccountsCredential) {
  Initialize();
  const std::vector<uint8_t> credential = Pattern(48, 21);
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1), credential)));
  // RequestSTByConfig sends the saved-credential kind with exactly the credential bytes kept from
  // the ticket event.
  ASSERT_TRUE(link_.RequestSTByConfig(L"10001"));
  ASSERT_EQ(1u, control()->requests.size());
  EXPECT_EQ(DWORD(kCredentialSaved), control()->requests[0].kind);
  EXPECT_EQ(L"10001", control()->requests[0].account);
  EXPECT_EQ(credential, control()->requests[0].credential);

  // An account whose password was forgotten has no credential to send, and the one found for
  // the other account before is not used for it.
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10002, L"10002", Pattern(8, 1), Pattern(48, 99))));
  ASSERT_TRUE(link_.RemoveSavedAccountPsw(10002));
  // FindAppConfig also accepts a null found pointer; here it loads 10001's credential just before
  // 10002 is requested.
  ASSERT_TRUE(link_.FindAppConfig(L"10001", nullptr));
  EXPECT_FALSE(link_.RequestSTByConfig(L"10002"));
  EXPECT_FALSE(link_.RequestSTByConfig(L"10003"));
  EXPECT_TRUE(control()->requests.empty());
  // 10002, saved last, is listed first with its remembered password cleared, while 10001 keeps its
  // own.
  const std::vector<SSOSavedAccountInfo> saved = Saved();
  ASSERT_EQ(2u, saved.size());
  EXPECT_EQ(0u, saved[0].saved_password);
  EXPECT_EQ(1u, saved[1].saved_password);
}

TEST_F(SSOEventConnectPointTest, RemoveSavedAccountForgetsTheEntry) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10002, L"10002", Pattern(8, 1))));
  // Removal succeeds once; a second removal of the same number finds no entry and returns FALSE.
  EXPECT_TRUE(link_.RemoveSavedAccount(10001));
  EXPECT_FALSE(link_.RemoveSavedAccount(10001));
  ASSERT_EQ(1u, Saved().size());
  EXPECT_EQ(10002u, Saved()[0].account.account_number);
}

TEST_F(SSOEventConnectPointTest, LoggedAccountsWithoutANumberAreNotListed) {
  Initialize();
  // The recording control reports three logged-in items, the middle one with account number 0; a
  // list-changed event makes the link reload them.
  control()->logged_list = korva::CLoginAccountList::Make();
  korva::CLoginAccountList* list = korva::CLoginAccountList::From(control()->logged_list.get());
  for (DWORD number : {10001u, 0u, 10002u}) {
    utils::TComPtr<ILoginDataBag> item = CLoginDataBag::Make();
    utils::TComPtr<ILoginAccountList> names = korva::CLoginAccountList::Make();
    // Each item's text sits in a nested text list. Number 0 gets the text 77777, so dropping that
    // item follows from its number, not from an empty text.
    korva::CLoginAccountList::From(names.get())->AppendText(std::to_wstring(number ? number : 77777));
    CLoginDataBag* bag = CLoginDataBag::From(item.get());
    bag->PutNumber(keys::kAccountType, LoginValue::Kind::kByte, 1);
    bag->PutNumber(keys::kAccountUin, LoginValue::Kind::kDWord, number);
    bag->PutListValue(keys::kAccountValueList, names.get());
    bag->PutText(keys::kNickName, L"n");
    list->AppendBag(item.get());
  }
  EventBuilder changed(KORVA_RESULT_LOGGED_LIST_CHANGED);
  changed.Service(kLumoServiceId);
  ASSERT_EQ(S_OK, Deliver(changed));
  ASSERT_EQ(2u, link_.logged_accounts().size());
  EXPECT_STREQ(L"10001", link_.logged_accounts()[0].account_text);
  EXPECT_STREQ(L"10002", link_.logged_accounts()[1].account_text);
}

TEST_F(SSOEventConnectPointTest, ClearLoginAccountLogsOutAndForgetsTheTicket) {
  Initialize();
  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  // A refused logout still forgets the ticket but leaves logged_in set.
  control()->logout_result = E_FAIL;
  link_.ClearLoginAccount();
  EXPECT_EQ(0u, link_.current_ticket().ticket_length);
  EXPECT_TRUE(link_.logged_in());  // the control refused the logout

  ASSERT_EQ(S_OK, LogIn(TicketEvent(10001, L"10001", Pattern(8, 1))));
  control()->logout_result = S_OK;
  link_.ClearLoginAccount();
  EXPECT_FALSE(link_.logged_in());
  EXPECT_EQ(0u, link_.current_ticket().ticket_length);
  // A successful logout sends the logout operation naming the logged-in account's text.
  const sso_testing::RecordedOperation& logout = control()->operations.back();
  EXPECT_EQ(kOperationLogoutAccount, logout.code);
  std::wstring account;
  EXPECT_TRUE(CLoginDataBag::From(logout.in.get())->ReadString(keys::kInAccountValue, &account));
  EXPECT_EQ(L"10001", account);

  // Without a login there is nothing to log out.
  const size_t operations = control()->operations.size();
  // Nothing is logged in after the successful logout, so this call adds no operation.
  link_.ClearLoginAccount();
  EXPECT_EQ(operations, control()->operations.size());
}

}  // namespace sso_event_connect_point_test
}  // namespace
