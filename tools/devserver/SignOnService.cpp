/*
 * Serves three HTTP paths. Sign-in checks one of three kinds of secret against the store and mints
 * a credential, plus a remembered one if asked. Account details checks the credential given in the
 * query string and answers with a key-value body of space and count figures. The face path returns
 * a PNG generated for each known account. IsSignOnPath decides whether a request belongs here, and
 * Handle then dispatches on the exact path. Errors are short text replies, and the log lines name
 * accounts and kinds of secret, never the secret values.
 */
#include "tools/devserver/SignOnService.h"

#include <map>
#include <vector>

#include "Util/PngWriter.h"
#include "network/codec/KeyValue.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

const char kSignInPath[] = "/lumo_sso/signin";
const char kDetailsPath[] = "/lumo_account/details";
const char kFacePrefix[] = "/lumo_account/face/";

enum DetailKey : uint16_t {
  kKeyTotalSpace = 100,
  kKeyUsedSpace = 101,
  kKeyNodeCount = 102,
  kKeyFaceAddress = 103,
  kKeyResult = 200,
};

// Whole MiB rounded down and capped at 0xFFFFFFFF. For example, 1,572,864 bytes (1.5 MiB) gives 1.
uint32_t Mebibytes(uint64_t bytes) {
  const uint64_t mib = bytes >> 20;
  return mib > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(mib);
}

}  // namespace

bool SignOnService::IsSignOnPath(const std::string& path) {
  // Face paths match by prefix only; Face itself refuses names that are not of the form <n>.png.
  return path == kSignInPath || path == kDetailsPath || path.compare(0, sizeof kFacePrefix - 1, kFacePrefix) == 0;
}

HttpReply SignOnService::Handle(const HttpRequest& request) {
  if (request.path == kSignInPath) return SignIn(request);
  if (request.path == kDetailsPath) return Details(request);
  // Any path that is not one of the two exact paths lands in Face, so Handle relies on
  // IsSignOnPath having been checked first.
  return Face(request);
}

HttpReply SignOnService::SignIn(const HttpRequest& request) {
  if (request.method != "POST") return TextReply(405, "POST only");
  std::map<std::string, std::string> form;
  uint64_t account = 0;
  // The account must parse as a decimal within 32 bits and must not be 0.
  if (!ParseQuery(request.body, &form) || !ParseDecimal(form["account"], UINT32_MAX, &account) || account == 0) {
    return TextReply(400, "account and one secret expected as a form");
  }
  const uint32_t acct = static_cast<uint32_t>(account);
  bool signed_on = false;
  const char* how = "";
  std::vector<uint8_t> secret;
  // Only the first secret present is checked, in the order password, digest, remember; any others
  // are ignored.
  if (form.count("password")) {
    how = "password";
    signed_on = store_->CheckPassword(acct, form["password"]);
  } else if (form.count("digest")) {
    how = "password block";
    if (!HexDecode(form["digest"], &secret) || secret.size() != kPasswordBlockBytes) {
      return TextReply(400, "digest: 32 hexadecimal digits expected");
    }
    signed_on = store_->CheckPasswordBlock(acct, secret);
  } else if (form.count("remember")) {
    how = "remembered credential";
    if (!HexDecode(form["remember"], &secret) || secret.empty()) return TextReply(400, "remember: hex expected");
    signed_on = store_->CheckRemembered(acct, secret);
  } else {
    return TextReply(400, "password, digest or remember expected");
  }
  std::string credential, remembered;
  // A failure to mint either credential is answered with the same 403 as a wrong secret. A
  // remembered credential is minted only when keep is exactly "1".
  if (!signed_on || !store_->MintCredential(acct, &credential) ||
      (form["keep"] == "1" && !store_->MintRemembered(acct, &remembered))) {
    log_->Line("sign-on refused for account " + std::to_string(account) + " (" + how + ")");
    return TextReply(403, "account or password wrong");
  }
  log_->Line("sign-on: credential issued to account " + std::to_string(account) + " (" + how + ")" +
             (remembered.empty() ? "" : ", remembered"));
  // Two lines, the credential first and the remembered credential second, only when a remembered
  // one was minted.
  return TextReply(200, remembered.empty() ? credential : credential + "\n" + remembered);
}

HttpReply SignOnService::Details(const HttpRequest& request) {
  if (request.method != "POST") return TextReply(405, "POST only");
  std::map<std::string, std::string> query;
  uint64_t account = 0;
  std::vector<uint8_t> credential;
  // The account and credential come from the query string; the body is checked separately below.
  if (!ParseQuery(request.query, &query) || !ParseDecimal(query["vunumber"], UINT32_MAX, &account) ||
      !HexDecode(query["VUKey"], &credential)) {
    return TextReply(400, "vunumber and VUKey expected");
  }
  const uint32_t acct = static_cast<uint32_t>(account);
  AccountInfo info;
  if (!store_->CheckCredential(acct, credential) || !store_->GetAccount(acct, &info)) {
    log_->Line("account details refused for account " + std::to_string(account));
    return TextReply(403, "credential is not the account's");
  }
  svrlib::CKeyValueU16 asked;
  // The body must unpack as a key-value request, or the reply is 400 even when the credential was
  // accepted.
  if (!asked.Unpack(reinterpret_cast<const uint8_t*>(request.body.data()), static_cast<uint32_t>(request.body.size()),
                    nullptr)) {
    return TextReply(400, "the body is not a key-value request");
  }
  svrlib::CKeyValueU16 reply;
  reply.SetU32(kKeyResult, 0);
  reply.SetU32(kKeyTotalSpace, Mebibytes(info.total_space));
  reply.SetU32(kKeyUsedSpace, Mebibytes(info.used_space));
  reply.SetU32(kKeyNodeCount, info.node_count);
  reply.SetString(kKeyFaceAddress, "http://" + address_ + kFacePrefix + std::to_string(account) + ".png");
  std::vector<uint8_t> bytes;
  if (!reply.PackTo(&bytes)) return TextReply(500, "cannot write the reply");
  log_->Line("account details for account " + std::to_string(account));
  HttpResponse r;
  r.AddHeader("Content-Type", "application/octet-stream");
  r.body.assign(bytes.begin(), bytes.end());
  return ResponseReply(r);
}

HttpReply SignOnService::Face(const HttpRequest& request) {
  if (request.method != "GET") return TextReply(405, "GET only");
  const std::string name = request.path.substr(sizeof kFacePrefix - 1);
  const size_t dot = name.find(".png");
  uint64_t account = 0;
  AccountInfo info;
  // The first ".png" must also be the last four characters, so "7.png.png" is refused. Only
  // accounts the store knows get a picture.
  if (dot == std::string::npos || dot + 4 != name.size() || !ParseDecimal(name.substr(0, dot), UINT32_MAX, &account) ||
      !store_->GetAccount(static_cast<uint32_t>(account), &info)) {
    return TextReply(404, "no such face");
  }
  HttpResponse r;
  r.AddHeader("Content-Type", "image/png");
  r.body = FacePicture(static_cast<uint32_t>(account));
  return ResponseReply(r);
}

std::string SignOnService::FacePicture(uint32_t account) {
  const uint32_t size = 64;
  // Each channel falls in 64 to 223. For example, account 1 gives red 101, green 155 and blue 117,
  // and account 0 gives 64 for all three.
  const uint8_t red = static_cast<uint8_t>(64 + (account * 37) % 160);
  const uint8_t green = static_cast<uint8_t>(64 + (account * 91) % 160);
  const uint8_t blue = static_cast<uint8_t>(64 + (account * 53) % 160);
  std::vector<uint8_t> rgb;
  rgb.reserve(size * size * 3);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // A light disc (the head) on the account's colour.
      const int dx = int(x) - 32, dy = int(y) - 26;
      // The head is a disc centred at (32, 26) with a radius of 14 pixels.
      const bool head = dx * dx + dy * dy < 14 * 14;
      // The body lies below row 44 and widens downward, lighting pixels where |x-32| is less than
      // √2·|y-36|. For example, row 45 lights x 20 to 44.
      const bool body = y > 44 && (int(x) - 32) * (int(x) - 32) < (int(y) - 36) * (int(y) - 36) * 2;
      const bool light = head || body;
      rgb.push_back(light ? 240 : red);
      rgb.push_back(light ? 240 : green);
      rgb.push_back(light ? 240 : blue);
    }
  }
  // Pixels are passed row by row from the top, 3 bytes per pixel.
  const std::vector<uint8_t> png = EncodePng(size, size, rgb);
  return std::string(png.begin(), png.end());
}

}  // namespace devserver
