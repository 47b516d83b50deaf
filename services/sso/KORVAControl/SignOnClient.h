#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Our login control's exchange with the suite's sign-on service (the development server's
// "POST /lumo_sso/signin"): an account and either the 16-byte password block of the secure
// password edit or a remembered credential buy a fresh ticket credential and, on request, a
// remembered credential for later logins. Blocking; called on the control's worker thread.
namespace korva {

struct SignOnRequest {
  enum class Secret { kPasswordBlock, kRemembered };
  uint32_t account = 0;
  Secret secret_kind = Secret::kPasswordBlock;
  std::vector<uint8_t> secret;
  bool keep = true;  // ask for a remembered credential too
};

struct SignOnReply {
  // kServerFault: the service answered, but neither with a ticket nor with a refusal.
  enum class Status { kSignedOn, kRefused, kNetworkError, kServerFault };
  Status status = Status::kNetworkError;
  int http_status = 0;  // the service's answer (0: none came)
  std::vector<uint8_t> credential;  // the ticket's bytes
  std::vector<uint8_t> remembered;  // empty unless asked for
};

// The form the service takes: "account=<n>&digest=<32 hex>" or "account=<n>&remember=<hex>",
// then "&keep=1" when asked. Secrets are hex, so nothing needs escaping.
std::string BuildSignOnForm(const SignOnRequest& request);

// Reads a 200 reply body: the credential's hex on the first line, the remembered credential's
// hex on the second when there is one. False for anything else.
bool ParseSignOnReply(const std::string& body, SignOnReply* reply);

// The exchange with the service at `server` ("host" or "host:port"). 403 is a refusal; no
// answer at all a network error; any other answer than a readable 200 a server fault.
SignOnReply SignOn(const std::wstring& server, const SignOnRequest& request);

}  // namespace korva
