#pragma once

// The development server's helpers need winsock2.h before windows.h: include this header first.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Util/SuiteFolders.h"
#include "services/sso/testing/SignOnServerSetup.h"
#include "tools/devserver/testing/DevServerProcess.h"

// What the windows' end-to-end tests sign on against: the development server with the account
// 10001 (password "secret"), our login control registered, and the suite's values that point our
// control and network-manager library at the server, for as long as the object lives. Test thread.
namespace window_testing {

class DevServerSignOn {
 public:
  static constexpr uint32_t kAccount = 10001;

  // Signing on downloads the account's face picture into the suite's shared data folder, which
  // every test of the program shares: it goes with the server, so a later test that expects the
  // default picture does not find this one.
  // A picture that cannot be deleted fails the test that downloaded it, not a later one.
  ~DevServerSignOn() {
    server_.Stop();
    std::wstring shared;
    if (!GetCommonAppDataDir(&shared)) return;
    const std::wstring face = shared + L"VUFace\\" + std::to_wstring(kAccount) + L".png";
    DeleteFileW(face.c_str());
    EXPECT_FALSE(FileExists(face)) << "the face picture of the signed-on account stays in the shared data folder";
  }

  // Starts it all; a failure is a test failure (ASSERT_NO_FATAL_FAILURE the call).
  void Start() {
    ASSERT_TRUE(server_.Start()) << server_.last_error();
    ASSERT_FALSE(server_.AddAccount(kAccount, "secret").empty());
    sign_on_host_ = std::make_unique<sso_testing::ScopedSuiteValue>(L"SignOnServerHost", server_.host_port_w());
    account_host_ = std::make_unique<sso_testing::ScopedSuiteValue>(L"AccountServiceHost", server_.host_port_w());
    ASSERT_TRUE(sign_on_host_->ok() && account_host_->ok());
    ASSERT_TRUE(registration_.ok());
  }
  // The server goes down; the suite's values still name it.
  void StopServer() { server_.Stop(); }

 private:
  devserver::DevServerProcess server_;
  std::unique_ptr<sso_testing::ScopedSuiteValue> sign_on_host_;
  std::unique_ptr<sso_testing::ScopedSuiteValue> account_host_;
  sso_testing::ScopedControlRegistration registration_;
};

}  // namespace window_testing
