// The suite's sign-on and account services of the development server, for our login control
// and network-manager library:
//
//   POST /lumo_sso/signin  form "account=<n>" and one secret: "password=<text>", "digest=<32 hex>"
//       (the password block of a secure password edit) or "remember=<hex>" (a remembered
//       credential); "keep=1" asks for a remembered credential as well. 200 with the new
//       credential's hex on the first line and the remembered credential's hex on the second
//       (when asked); 403 for a wrong secret; 400 for a malformed form.
//   POST /lumo_account/details?vunumber=<n>&VUKey=<credential hex>  the body is a key-value
//       request (keys 100 to 102); the reply is a key-value body: 200 the result (0), 100 the
//       total space in MiB, 101 the used space in MiB, 102 the number of files and folders, 103
//       the address of the face picture. 403 when the credential is not the account's.
//   GET /lumo_account/face/<n>.png  the account's face picture (made from its number); 404 for
//       an unknown account.
//
// Handle runs on the connection's thread; the store does the locking.
#ifndef TOOLS_DEVSERVER_SIGNONSERVICE_H_
#define TOOLS_DEVSERVER_SIGNONSERVICE_H_

#include <cstdint>
#include <string>

#include "tools/devserver/HttpServer.h"
#include "tools/devserver/ServerLog.h"
#include "tools/devserver/Store.h"

namespace devserver {

class SignOnService {
 public:
  SignOnService(Store* store, ServerLog* log) : store_(store), log_(log) {}

  // The server's own address, for the face pictures' addresses. Set before requests arrive.
  void SetAddress(const std::string& host, uint16_t port) { address_ = host + ":" + std::to_string(port); }

  static bool IsSignOnPath(const std::string& path);
  HttpReply Handle(const HttpRequest& request);

  // The face picture of an account: 64 by 64 pixels in a colour of its own.
  static std::string FacePicture(uint32_t account);

 private:
  HttpReply SignIn(const HttpRequest& request);
  HttpReply Details(const HttpRequest& request);
  HttpReply Face(const HttpRequest& request);

  Store* store_;
  ServerLog* log_;
  std::string address_;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_SIGNONSERVICE_H_
