/*
 * Turns a SignOnRequest into a form, posts it once to the service and maps the answer onto a
 * SignOnReply. SignOn drives this: BuildSignOnForm makes the body, Http::FetchOnce sends it with a
 * 15000 ms timeout and a 16 KiB (16384-byte) reply limit, and ParseSignOnReply reads a 200 body.
 * The form and the body carry secrets, so both are wiped once used.
 */
#include "services/sso/KORVAControl/SignOnClient.h"

#include <windows.h>

#include "Util/BlockingHttpClient.h"
#include "Util/CodePage.h"
#include "Util/HexText.h"

namespace korva {
namespace {

const uint32_t kTimeoutMs = 15000;
const size_t kMaxReply = 16 * 1024;

}  // namespace

std::string BuildSignOnForm(const SignOnRequest& request) {
  std::string form = "account=" + std::to_string(request.account);
  form += request.secret_kind == SignOnRequest::Secret::kPasswordBlock ? "&digest=" : "&remember=";
  form += BytesToHexA(request.secret.data(), request.secret.size());
  if (request.keep) form += "&keep=1";
  return form;
}

bool ParseSignOnReply(const std::string& body, SignOnReply* reply) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are dropped, so a body whose two hex lines end in CRLF still counts as two
    // lines.
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines.size() > 2) return false;
  std::vector<uint8_t> credential, remembered;
  if (!HexToBytes(lines[0], &credential) || credential.empty()) return false;
  if (lines.size() == 2 && (!HexToBytes(lines[1], &remembered) || remembered.empty())) return false;
  // The reply changes only once every line has decoded, so a failed parse leaves it as it was.
  reply->credential.swap(credential);
  reply->remembered.swap(remembered);
  return true;
}

SignOnReply SignOn(const std::wstring& server, const SignOnRequest& request) {
  SignOnReply reply;
  Http::Url url;
  // A server text that makes no URL returns the default reply: kNetworkError with http_status 0.
  if (!Http::ParseUrl("http://" + WideToUTF8(server) + "/lumo_sso/signin", &url)) return reply;
  std::string form = BuildSignOnForm(request);
  Http::Response response;
  std::string body;
  const bool exchanged = Http::FetchOnce(url, "POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, form,
                                         kTimeoutMs, kMaxReply, &response, &body);
  // The form holds the secret as hex; it is wiped whether or not the exchange succeeded.
  SecureZeroMemory(&form[0], form.size());
  if (!exchanged) return reply;
  reply.http_status = response.status;
  // A 403 is a refusal whatever its body; only a 200 is parsed.
  if (response.status == 403) {
    reply.status = SignOnReply::Status::kRefused;
  } else if (response.status == 200 && ParseSignOnReply(body, &reply)) {
    reply.status = SignOnReply::Status::kSignedOn;
  } else {
    reply.status = SignOnReply::Status::kServerFault;
  }
  if (!body.empty()) SecureZeroMemory(&body[0], body.size());
  return reply;
}

}  // namespace korva
