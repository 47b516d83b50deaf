// The sign-on and account services of the development server, as our login control and
// network-manager library use them.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "network/codec/KeyValue.h"
#include "tools/devserver/AdminClient.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

// The two accounts SetUp creates; 20001 in the cases below is one it never creates.
const uint32_t kSignOnAccount = 10001;
const uint32_t kOtherAccount = 10002;

// Splits a reply body at newlines and drops empty pieces, so a blank line or a trailing newline
// adds nothing: "A\n\nB\n" gives {"A", "B"}.
std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    if (end > start) lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Each test gets a server of its own over a fresh temporary data folder, with both accounts
// already added.
class SignOnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServerOptions options;
    options.data_dir = temp_.path();
    std::string error;
    // A fatal failure in SetUp ends it and skips the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    ASSERT_EQ(kOk, server_.store().AddAccount(kSignOnAccount, "pw", kDefaultTotalSpace));
    ASSERT_EQ(kOk, server_.store().AddAccount(kOtherAccount, "other", kDefaultTotalSpace));
  }

  HttpResult Call(const std::string& method, const std::string& target, const std::string& body) {
    HttpResult r;
    std::string error;
    // A transport failure is recorded but still returns, leaving the result default-constructed.
    EXPECT_TRUE(HttpCall("127.0.0.1", server_.port(), method, target, {}, body, &r, &error)) << error;
    return r;
  }
  HttpResult SignIn(const std::string& form) { return Call("POST", "/lumo_sso/signin", form); }

  ScopedTempDir temp_;
  DevServer server_;
};

// A secret is a password or its password block as hex; the block is accepted in either letter case
// and only for its own account, and a short block or missing field is malformed (400) rather than
// wrong (403).
TEST_F(SignOnServiceTest, EachSecretSignsOnlyItsAccountOn) {
  const std::string block = HexUpper(PasswordBlockOf("pw"));
  std::string lower = block;
  // The cast to unsigned char keeps tolower defined for every char value.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    std::string form;
    int status;
  } cases[] = {
      {"password", "account=10001&password=pw", 200},
      {"wrong password", "account=10001&password=px", 403},
      {"password block", "account=10001&digest=" + block, 200},
      {"password block in lower case", "account=10001&digest=" + lower, 200},
      {"another account's block", "account=10002&digest=" + block, 403},
      {"wrong block", "account=10001&digest=" + HexUpper(PasswordBlockOf("px")), 403},
      {"short block", "account=10001&digest=00112233", 400},
      {"no secret", "account=10001", 400},
      {"no account", "password=pw", 400},
      {"unknown account", "account=20001&password=pw", 403},
  };
  for (const auto& c : cases) {
    const HttpResult r = SignIn(c.form);
    EXPECT_EQ(c.status, r.status) << c.name;
    // Only accepted sign-ons are examined further, and every accepted case names account 10001.
    if (r.status != 200) continue;
    const std::vector<std::string> lines = Lines(r.body);
    ASSERT_EQ(1u, lines.size()) << c.name;
    std::vector<uint8_t> credential;
    // The single body line must be hex of a credential the store now holds for that account.
    ASSERT_TRUE(HexDecode(lines[0], &credential)) << c.name;
    EXPECT_TRUE(server_.store().CheckCredential(kSignOnAccount, credential)) << c.name;
  }
}

// Asking to be kept signed on gives a second line, a remembered credential distinct from the
// ticket credential and good only for its own account in the remember field.
TEST_F(SignOnServiceTest, ARememberedCredentialSignsOnAgainWithoutThePassword) {
  const HttpResult first = SignIn("account=10001&digest=" + HexUpper(PasswordBlockOf("pw")) + "&keep=1");
  ASSERT_EQ(200, first.status);
  const std::vector<std::string> lines = Lines(first.body);
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(lines[0], lines[1]);
  EXPECT_EQ(200, SignIn("account=10001&remember=" + lines[1]).status);
  EXPECT_EQ(403, SignIn("account=10002&remember=" + lines[1]).status);
  EXPECT_EQ(403, SignIn("account=10001&remember=" + lines[0]).status);  // a ticket credential is not one
  // Text that is not hex is malformed rather than unknown.
  EXPECT_EQ(400, SignIn("account=10001&remember=xyz").status);
  // Nothing secret reaches the server's log.
  const std::string log = ScopedTempDir::ReadText(temp_.Child(L"server.log"));
  // Neither credential nor the password block may appear in the log in the form the client sent
  // them.
  EXPECT_EQ(std::string::npos, log.find(lines[0]));
  EXPECT_EQ(std::string::npos, log.find(lines[1]));
  EXPECT_EQ(std::string::npos, log.find(HexUpper(PasswordBlockOf("pw"))));
}

TEST_F(SignOnServiceTest, AccountDetailsNeedTheAccountsCredential) {
  std::string credential;
  ASSERT_TRUE(server_.store().MintCredential(kSignOnAccount, &credential));
  std::string other;
  ASSERT_TRUE(server_.store().MintCredential(kOtherAccount, &other));
  // Asks for the values under keys 100, 101 and 102; the reply answers under the same keys, plus
  // 200 and 103.
  svrlib::CKeyValueU16 ask;
  ask.SetU32(100, 0);
  ask.SetU32(101, 0);
  ask.SetU32(102, 0);
  std::vector<uint8_t> body;
  ASSERT_TRUE(ask.PackTo(&body));
  const std::string request(body.begin(), body.end());

  // A credential minted for the other account is refused, and a body that does not unpack is
  // malformed even with the right credential.
  EXPECT_EQ(403, Call("POST", "/lumo_account/details?vunumber=10001&VUKey=" + other, request).status);
  EXPECT_EQ(400, Call("POST", "/lumo_account/details?vunumber=10001&VUKey=" + credential, "junk").status);
  const HttpResult r = Call("POST", "/lumo_account/details?vunumber=10001&VUKey=" + credential, request);
  ASSERT_EQ(200, r.status);
  svrlib::CKeyValueU16 reply;
  // The reply body is itself a packed key-value set.
  ASSERT_TRUE(reply.UnpackCopy(reinterpret_cast<const uint8_t*>(r.body.data()), uint32_t(r.body.size()), nullptr));
  uint32_t value = 99;
  EXPECT_TRUE(reply.GetU32(200, &value));
  EXPECT_EQ(0u, value);
  EXPECT_TRUE(reply.GetU32(100, &value));
  EXPECT_EQ(10240u, value);  // 10 GiB in MiB
  EXPECT_TRUE(reply.GetU32(101, &value));
  EXPECT_EQ(0u, value);
  EXPECT_TRUE(reply.GetU32(102, &value));
  EXPECT_EQ(1u, value);  // the root folder
  std::string face;
  ASSERT_TRUE(reply.GetString(103, &face));
  // The face picture's address uses the server's own loopback host and port.
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(server_.port()) + "/lumo_account/face/10001.png", face);
}

TEST_F(SignOnServiceTest, FacePicturesArePngsOfKnownAccounts) {
  const HttpResult r = Call("GET", "/lumo_account/face/10001.png", "");
  ASSERT_EQ(200, r.status);
  EXPECT_EQ("image/png", r.headers.at("content-type"));
  ASSERT_GT(r.body.size(), 8u);
  // The first eight bytes must be the standard PNG file signature.
  EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8), r.body.substr(0, 8));
  // The served bytes equal what FacePicture builds for the account, and two accounts get different
  // pictures.
  EXPECT_EQ(r.body, SignOnService::FacePicture(kSignOnAccount));
  EXPECT_NE(SignOnService::FacePicture(kSignOnAccount), SignOnService::FacePicture(kOtherAccount));
  // An unknown account, another extension and a path with a parent step all give 404.
  EXPECT_EQ(404, Call("GET", "/lumo_account/face/20001.png", "").status);
  EXPECT_EQ(404, Call("GET", "/lumo_account/face/10001.gif", "").status);
  EXPECT_EQ(404, Call("GET", "/lumo_account/face/../10001.png", "").status);
}

}  // namespace
}  // namespace devserver
