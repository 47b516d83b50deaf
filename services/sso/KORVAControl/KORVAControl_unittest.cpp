// Our login control's own parts: typed bags, the sealed saved-account store, the machine's
// logins and the sign-on exchange's form.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "network/testing/ScriptedServer.h"
#include "services/config/KTConfigFile.h"
#include "services/sso/KORVAControl/AccountStore.h"
#include "services/sso/KORVAControl/KORVACtrl.h"
#include "services/sso/KORVAControl/MachineLogins.h"
#include "services/sso/KORVAControl/SignOnClient.h"
#include "services/sso/KORVAControl/ValueStore.h"
#include "services/sso/LoginBag.h"
#include "services/sso/LoginControlKeys.h"

namespace {
namespace korva_control_test {

using namespace korva;
using KTSSO::CLoginBag;

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Releasing the control joined its worker on the GUI thread, for as long as a sign-on under way
// took (up to its 15 s time-out). Now the release returns while the sign-on still runs, and the
// late outcome goes nowhere.
TEST(KORVAControlTest, ReleaseDoesNotWaitForASignOnUnderWay) {
  struct Gate {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  };
  // The hook runs in place of the sign-on: it signals entered, blocks until release is set (at
  // most 60 s) and then signals returned, which lets the test decide when the worker finishes.
  auto* gate = new Gate;  // the worker may still use it after the test; kept
  CKORVACtrl::SetSignOnForTesting([gate](const SignOnRequest&) {
    SetEvent(gate->entered);
    WaitForSingleObject(gate->release, 60000);
    SetEvent(gate->returned);
    return SignOnReply();
  });
  ILoginControl* control = nullptr;
  ASSERT_EQ(S_OK, utils::TComObject<CKORVACtrl>::CreateInstance(KTSSO::IID_ILoginControl,
                                                                  reinterpret_cast<void**>(&control)));
  utils::TComPtr<ILoginDataBag> init = CLoginDataBag::Make();
  CLoginDataBag::From(init.get())->PutText(KTSSO::keys::kInitAppName, L"Lumo");
  CLoginDataBag::From(init.get())->PutNumber(KTSSO::keys::kInitServiceId, LoginValue::Kind::kDWord, 7);
  ASSERT_EQ(S_OK, control->Initialize(0, init.get()));
  const uint8_t block[16] = {1};
  utils::TComPtr<ILoginBuffer> password = CLoginBuffer::Make(block, sizeof block);
  // 16 bytes is the only size RequestTicket takes for a password block; the call only queues the
  // job and returns.
  ASSERT_EQ(S_OK, control->RequestTicket(L"10001", KTSSO::kCredentialPasswordBlock, password.get(), nullptr));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate->entered, 10000));
  // This drops the only reference, so FinalRelease runs here while the hook is still blocked on
  // release.
  control->Release();
  // A zero wait: returned must still be unset right after Release, so the release cannot have
  // waited for the sign-on.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(gate->returned, 0));
  SetEvent(gate->release);
  // Once let go, the worker still runs to its end; its outcome finds no window and is dropped.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate->returned, 10000));
  // Clearing the process-wide hook makes later sign-ons go to the configured server again.
  CKORVACtrl::SetSignOnForTesting(nullptr);
}

TEST(KORVABagTest, ValuesAreReadOnlyAsTheirOwnType) {
  CLoginBag bag(CLoginDataBag::Make().get());
  ASSERT_EQ(S_OK, bag.PutDWord(L"number", 7));
  ASSERT_EQ(S_OK, bag.PutString(L"text", L"seven"));
  // Any nonzero flag is accepted here and reads back as 1.
  ASSERT_EQ(S_OK, bag.PutBool(L"flag", 5));
  DWORD number = 0;
  std::wstring text;
  LONG signed_number = 0;
  BYTE byte = 0;
  EXPECT_EQ(S_OK, bag.GetDWord(L"number", &number));
  EXPECT_EQ(7u, number);
  EXPECT_EQ(S_OK, bag.GetBool(L"flag", &number));
  EXPECT_EQ(1u, number);  // a flag is 0 or 1
  EXPECT_EQ(S_OK, bag.GetString(L"text", &text));
  EXPECT_EQ(L"seven", text);
  // Every read of another type fails, even DWord as Int or Byte where the value 7 would fit.
  EXPECT_NE(S_OK, bag.GetString(L"number", &text));
  EXPECT_NE(S_OK, bag.GetInt(L"number", &signed_number));
  EXPECT_NE(S_OK, bag.GetByte(L"number", &byte));
  EXPECT_NE(S_OK, bag.GetDWord(L"text", &number));
  EXPECT_NE(S_OK, bag.GetDWord(L"missing", &number));
  // Called on the raw interface, a null name gives E_INVALIDARG rather than a plain miss.
  EXPECT_EQ(E_INVALIDARG, bag.get()->GetDWord(nullptr, &number));
}

TEST(KORVAStoreTest, SavedListsAreSealedAndComeBackWhole) {
  CMemoryValueStore memory;
  // The memory store replaces the control's process-wide value store for this test; the previous
  // one is put back at the end.
  IValueStore* previous = SetControlValueStoreForTesting(&memory);
  const std::vector<uint8_t> credential = {0xC0, 0xFF, 0xEE, 0x12, 0x34, 0x56, 0x78, 0x9A};
  utils::TComPtr<ILoginAccountList> list = CLoginAccountList::Make();
  utils::TComPtr<ILoginDataBag> entry = CLoginDataBag::Make();
  CLoginDataBag* e = CLoginDataBag::From(entry.get());
  e->PutText(KTSSO::keys::kSavedAccountValue, L"10001");
  e->PutNumber(KTSSO::keys::kAccountUin, LoginValue::Kind::kDWord, 10001);
  e->PutBytes(KTSSO::keys::kSavedCredential, credential);
  CLoginAccountList::From(list.get())->AppendBag(entry.get());
  utils::TComPtr<ILoginAccountStore> store = CLoginAccountStore::Make();
  ASSERT_EQ(S_OK, store->SaveList(KTSSO::kSavedListKind, KTSSO::kLumoServiceId, list.get()));

  std::vector<uint8_t> stored;
  ASSERT_TRUE(memory.Read(CLoginAccountStore::ValueName(KTSSO::kLumoServiceId), &stored));
  // Neither the credential nor the account text in UTF-16 (each digit followed by a zero byte)
  // appears in the stored bytes, so the list is not kept in the clear.
  EXPECT_FALSE(Contains(stored, credential));
  EXPECT_FALSE(Contains(stored, {'1', 0, '0', 0, '0', 0, '0', 0, '1', 0}));

  utils::TComPtr<ILoginAccountList> loaded;
  ASSERT_EQ(S_OK, store->LoadList(KTSSO::kSavedListKind, KTSSO::kLumoServiceId, loaded.Receive()));
  CLoginAccountList* items = CLoginAccountList::From(loaded.get());
  ASSERT_EQ(1u, items->size());
  CLoginDataBag* back = CLoginDataBag::From(items->BagAt(0));
  std::vector<uint8_t> bytes;
  uint32_t type = 0;
  EXPECT_TRUE(back->ReadBytes(KTSSO::keys::kSavedCredential, &bytes));
  EXPECT_EQ(credential, bytes);
  // The entry never had an account type; saving added it as a byte.
  EXPECT_TRUE(back->ReadNumber(KTSSO::keys::kAccountType, LoginValue::Kind::kByte, &type));
  EXPECT_EQ(1u, type);  // completed on saving: a numeric account

  // Another service has its own list; a damaged value reads as an empty list.
  ASSERT_EQ(S_OK, store->LoadList(KTSSO::kSavedListKind, KTSSO::kWebTicketServiceId, loaded.Receive()));
  EXPECT_EQ(0u, CLoginAccountList::From(loaded.get())->size());
  // Flipping one byte in the middle makes the sealed value fail to open, and LoadList then gives
  // an empty list with S_OK instead of an error.
  stored[stored.size() / 2] ^= 0xFF;
  memory.Write(CLoginAccountStore::ValueName(KTSSO::kLumoServiceId), stored);
  ASSERT_EQ(S_OK, store->LoadList(KTSSO::kSavedListKind, KTSSO::kLumoServiceId, loaded.Receive()));
  EXPECT_EQ(0u, CLoginAccountList::From(loaded.get())->size());
  // Any kind other than the saved-list kind is refused.
  EXPECT_EQ(E_INVALIDARG, store->LoadList(2, KTSSO::kLumoServiceId, loaded.Receive()));
  SetControlValueStoreForTesting(previous);
}

TEST(KORVAStoreTest, TruncatedListsAreRefused) {
  utils::TComPtr<ILoginAccountList> list = CLoginAccountList::Make();
  utils::TComPtr<ILoginDataBag> entry = CLoginDataBag::Make();
  CLoginDataBag::From(entry.get())->PutText(L"k", L"value");
  CLoginAccountList::From(list.get())->AppendBag(entry.get());
  const std::vector<uint8_t> bytes = EncodeBagList(list.get());
  utils::TComPtr<ILoginAccountList> decoded;
  ASSERT_TRUE(DecodeBagList(bytes, &decoded));
  // cut runs from 0 (the empty vector) to size - 1, so every proper prefix is refused and only the
  // whole encoding decodes.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(DecodeBagList(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), &decoded)) << cut;
  }
}

// Points the shared configuration file at `path` while it lives.
class ScopedConfigFile {
 public:
  // The destructor passes null, ending the redirection when the scope ends.
  explicit ScopedConfigFile(const std::wstring& path) { KTConfigFile::SetConfigFilePathForTesting(path.c_str()); }
  ~ScopedConfigFile() { KTConfigFile::SetConfigFilePathForTesting(nullptr); }
};

TEST(KORVAStoreTest, TheSharedConfigurationFileKeepsValues) {
  // A file of the test's own: the machine's shared file outlives the test (and its process id,
  // which a later run may get again).
  ScopedTempDir dir;
  const ScopedConfigFile config_file(dir.Child(L"KTConfig.dat"));
  CCommonConfigValueStore file;
  const std::wstring name = L"KORVATest";
  std::vector<uint8_t> bytes;
  // A new file has no value of this name, so the first read fails.
  EXPECT_FALSE(file.Read(name, &bytes));
  ASSERT_TRUE(file.Write(name, {1, 2, 3, 4}));
  ASSERT_TRUE(file.Read(name, &bytes));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), bytes);
  // A shorter value replaces the old one whole: four bytes become one, with no tail left behind.
  ASSERT_TRUE(file.Write(name, {9}));
  ASSERT_TRUE(file.Read(name, &bytes));
  EXPECT_EQ(std::vector<uint8_t>{9}, bytes);
}

// Two Windows users of one machine, each with a profile folder of their own: what one saves, the
// other neither sees nor overwrites. Only the quick-login record goes to the shared file.
TEST(KORVAStoreTest, EachUsersAccountsStayInTheirOwnProfile) {
  ScopedTempDir first_profile, second_profile;
  CUserFolderValueStore first(first_profile.Child(L"Lumo\\LoginControl"));
  CUserFolderValueStore second(second_profile.Child(L"Lumo\\LoginControl"));
  CMemoryValueStore shared;
  // Each control store gets its own user folder, while both share one memory store as the
  // machine-wide file.
  CControlValueStore first_control(&first, &shared), second_control(&second, &shared);
  const std::wstring saved = CLoginAccountStore::ValueName(0x1234);
  // Both the saved-account list name and the machine-logins name go to the user folder, so each
  // control reads back only its own bytes and the shared store stays empty.
  for (const std::wstring& name : {saved, std::wstring(kMachineLoginsValueName)}) {
    ASSERT_TRUE(first_control.Write(name, {1, 1})) << name;
    ASSERT_TRUE(second_control.Write(name, {2, 2, 2})) << name;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(first_control.Read(name, &bytes)) << name;
    EXPECT_EQ((std::vector<uint8_t>{1, 1}), bytes) << name;
    ASSERT_TRUE(second_control.Read(name, &bytes)) << name;
    EXPECT_EQ((std::vector<uint8_t>{2, 2, 2}), bytes) << name;
    EXPECT_FALSE(shared.Read(name, &bytes)) << name;
  }
  // The quick-login record is the one name sent to the shared store rather than to the user
  // folder.
  ASSERT_TRUE(first_control.Write(kQuickLoginValueName, {7}));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(shared.Read(kQuickLoginValueName, &bytes));
  EXPECT_FALSE(first.Read(kQuickLoginValueName, &bytes));
  // A name that could leave the folder is no value name.
  EXPECT_FALSE(first.Write(L"..\\evil", {1}));
  EXPECT_FALSE(first.Write(L"", {1}));
  EXPECT_FALSE(first.Read(L"C:\\Windows\\win.ini", &bytes));
  EXPECT_NE(std::wstring::npos, CUserFolderValueStore::UserFolder().find(L"\\Lumo\\LoginControl"));
}

TEST(KORVAMachineLoginsTest, TheLatestLoginComesFirstOnceAndLeavesAQuickLoginRecord) {
  CMemoryValueStore memory;
  // 10001 logs in twice: the second login moves it back to the front instead of adding an entry,
  // leaving two logins, newest first.
  for (uint32_t account : {10001u, 10002u, 10001u}) {
    MachineLogin login;
    login.account = account;
    login.account_text = std::to_wstring(account);
    login.nickname = L"nick" + std::to_wstring(account);
    // The remembered bytes are the account's low byte and 0xAA; 10002 is 0x2712, hence the {0x12,
    // 0xAA} checked below.
    login.remembered = {static_cast<uint8_t>(account & 0xFF), 0xAA};
    ASSERT_TRUE(RecordMachineLogin(&memory, login));
  }
  const std::vector<MachineLogin> logins = LoadMachineLogins(&memory);
  ASSERT_EQ(2u, logins.size());
  EXPECT_EQ(10001u, logins[0].account);
  EXPECT_EQ(10002u, logins[1].account);
  MachineLogin found;
  // An empty account text finds the latest login.
  EXPECT_TRUE(FindMachineLogin(&memory, L"", &found));
  EXPECT_EQ(10001u, found.account);
  EXPECT_TRUE(FindMachineLogin(&memory, L"10002", &found));
  EXPECT_EQ((std::vector<uint8_t>{0x12, 0xAA}), found.remembered);
  EXPECT_FALSE(FindMachineLogin(&memory, L"10003", &found));

  std::vector<uint8_t> record;
  ASSERT_TRUE(memory.Read(kQuickLoginValueName, &record));
  // The record has a fixed size: the nickname starts at byte 0, the account text with its
  // terminating zero at byte 40, and a 4-byte kind at byte 72.
  ASSERT_EQ(kQuickLoginRecordSize, record.size());
  EXPECT_EQ(0, std::memcmp(L"nick10001", record.data(), 9 * sizeof(wchar_t)));
  EXPECT_EQ(0, std::memcmp(L"10001", record.data() + 40, 6 * sizeof(wchar_t)));
  uint32_t kind = 0;
  std::memcpy(&kind, record.data() + 72, 4);
  EXPECT_EQ(2u, kind);

  EXPECT_TRUE(ForgetMachineLogin(&memory, L"10001"));
  // The second call finds nothing to forget and returns false.
  EXPECT_FALSE(ForgetMachineLogin(&memory, L"10001"));
  ASSERT_EQ(1u, LoadMachineLogins(&memory).size());
}

TEST(KORVASignOnTest, TheFormCarriesOneSecretAsHex) {
  SignOnRequest request;
  request.account = 10001;
  request.secret = {0x00, 0xAB};
  // The secret goes as upper-case hex, two digits per byte with the leading zero kept; a password
  // block is sent as digest, and keep=1 is added only while keep is set.
  EXPECT_EQ("account=10001&digest=00AB&keep=1", BuildSignOnForm(request));
  request.secret_kind = SignOnRequest::Secret::kRemembered;
  request.keep = false;
  EXPECT_EQ("account=10001&remember=00AB", BuildSignOnForm(request));
}

// A body is one or two hex lines ending in LF or CRLF: the first is the credential, the second the
// remembered credential; an empty body, non-hex text, an odd digit count or a third line is
// refused and leaves both empty.
TEST(KORVASignOnTest, RepliesAreReadStrictly) {
  const struct {
    const char* body;
    bool ok;
    size_t credential;
    size_t remembered;
  } cases[] = {
      {"00AB\n", true, 2, 0}, {"00AB\r\n11CD\r\n", true, 2, 2}, {"", false, 0, 0},
      {"xyz\n", false, 0, 0}, {"00AB\n11C\n", false, 0, 0},    {"00\n11\n22\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    SignOnReply reply;
    EXPECT_EQ(c.ok, ParseSignOnReply(c.body, &reply)) << c.body;
    EXPECT_EQ(c.credential, reply.credential.size()) << c.body;
    EXPECT_EQ(c.remembered, reply.remembered.size()) << c.body;
  }
}

// What the service answered decides what the user is told: a refusal (the account or password),
// no answer (the network) or an answer that is neither a ticket nor a refusal (the server).
TEST(KORVASignOnTest, TheReplyTellsRefusalNetworkAndServerApart) {
  const struct {
    const char* what;
    const char* reply;  // null: the connection closes unanswered
    SignOnReply::Status status;
    int http_status;
  } cases[] = {
      {"ticket", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n00AB\n", SignOnReply::Status::kSignedOn, 200},
      {"refused", "HTTP/1.1 403 No\r\nContent-Length: 0\r\n\r\n", SignOnReply::Status::kRefused, 403},
      {"server fault", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", SignOnReply::Status::kServerFault, 500},
      {"unreadable ticket", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nxyz\n", SignOnReply::Status::kServerFault,
       200},
      {"no answer", nullptr, SignOnReply::Status::kNetworkError, 0},
  };
  for (const auto& c : cases) {
    // The scripted server reads one HTTP request, then writes the case's reply, or closes without
    // answering when the reply is null.
    lumo_test::ScriptedServer server([&c](lumo_test::ScriptedPeer& peer, int) {
      std::string head, body;
      if (peer.ReadHttpRequest(&head, &body) && c.reply) peer.Write(c.reply);
    });
    SignOnRequest request;
    request.account = 10001;
    request.secret.assign(16, 0x5A);
    // 200 with a readable body signs on, 403 is a refusal, 500 is a server fault, and 200 with an
    // unreadable body is also a server fault but keeps its status; no answer is a network error
    // with status 0.
    const SignOnReply reply = SignOn(L"127.0.0.1:" + std::to_wstring(server.port()), request);
    EXPECT_EQ(c.status, reply.status) << c.what;
    EXPECT_EQ(c.http_status, reply.http_status) << c.what;
  }
}

}  // namespace korva_control_test
}  // namespace
