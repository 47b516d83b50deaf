#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/sso/httpdownload/WNHttpDownload.h"
#include "services/netmgr/KTNetworkMgr.h"
#include "services/sso/ISSOLoginHost.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/SSOLoginInfo.h"
#include "services/sso/SSOMessages.h"

// The program's login road: the login control's ticket goes to the controller's Login (and so to
// the engine), the engine's outcome (bus messages 344 and 345) becomes the windows' login result
// (343 with an EmLogin code that says what failed: the account, the network, the server or this
// computer), and after a login the account's details are asked for through the
// network manager and its face picture is downloaded into "VUFace\<account>.png" of the suite's
// shared data folder (348 says how that went).
//
// One wrapper, a member of the settings controller, made and used on the GUI thread; it owns the
// login-control link (Link(), which the controller and the windows use too), the network
// manager and the downloader. The network manager's reply arrives on the library's thread: it is
// stored under the wrapper's lock and announced with message 349, so what acts on it runs on the
// GUI thread; readers of the login info and the face address take the same lock (LoginInfo(),
// FaceAddress()).
class CSSOWrapper : public KTSSO::IKTSSONotify, public CWNHttpDownloadSink, public Network::INetworkCallback {
 public:
  // Where the wrapper finds the suite's shared data folder (default: GetCommonAppDataDir).
  using SharedDataFolder = std::function<bool(std::wstring*)>;

  explicit CSSOWrapper(ISSOLoginHost* host);
  // Test seam: the network manager to use (borrowed; default: the loader of KTNetworkMgr.dll)
  // and the shared data folder.
  CSSOWrapper(ISSOLoginHost* host, Network::IKTNetworkMgr* network, SharedDataFolder shared_data);
  // Cancels the download, withdraws the reply callback, unsubscribes when still subscribed.
  ~CSSOWrapper();
  CSSOWrapper(const CSSOWrapper&) = delete;
  CSSOWrapper& operator=(const CSSOWrapper&) = delete;

  // Subscribes 344 to 349 on the bus (once; the controller's InitSSO, which then initialises
  // the link with this object as its listener).
  void SubscribeEvents();
  // Unsubscribes 344 to 349 and logs the link's account out and tears the link down (the
  // controller's UnInitSSO).
  void UnsubscribeEvents();

  KTSSO::CKTSSOEventConnectPoint& Link() { return link_; }
  SSOLoginInfo LoginInfo() const;
  std::string FaceAddress() const;
  bool logged_in() const { return logged_in_ != 0; }
  // The ticket handed to the controller (the link's), or null before one arrived.
  const KTSSO::KT_VUTICKET* handed_ticket() const { return ticket_; }

  // KTSSO::IKTSSONotify
  HRESULT OnSSONotify(HRESULT result, LONG event_code, DWORD service_id) override;

  // Asks the account service for the account's details (only once a ticket was handed on).
  void RequestAccountInfo();
  // Starts the face picture's download (message 347).
  void DownloadFace();

  // CWNHttpDownloadSink
  void OnDownloadFinished(CWNHttpDownload* download, DWORD error) override;
  void OnDownloadFailed(CWNHttpDownload* download, DWORD error) override;

  // Network::INetworkCallback (the library's thread)
  void OnNetworkReply(void* request_context, const uint8_t* reply, uint32_t reply_length, uint32_t error,
                      uint32_t command) override;

 private:
  static void OnBusMessage(void* context, DWORD message, LPARAM param);
  void OnEngineLoginFailed(DWORD error);
  void OnEngineLoginResult(DWORD status);
  void OnAccountInfo(DWORD mask);
  // The login result of the control's return-to-login event, from the error type it gave.
  EmLogin ControlFailureResult() const;

  mutable std::mutex lock_;  // the login info and the face address
  uint32_t login_flag_ = 0;
  SSOLoginInfo info_;
  std::string face_address_;
  KTSSO::CKTSSOEventConnectPoint link_;
  KTSSO::KT_VUTICKET* ticket_ = nullptr;
  uint8_t logged_in_ = 0;
  // A ticket went to the controller's Login and the engine's outcome (344 or 345) has not come:
  // only then is a 344 a failed login; otherwise it is a failed sync start or folder move.
  bool engine_login_pending_ = false;
  ISSOLoginHost* host_;
  std::unique_ptr<Network::CKTNetworkMgr> own_network_;
  Network::IKTNetworkMgr* network_;
  SharedDataFolder shared_data_;
  std::unique_ptr<CWNHttpDownload> download_;
  bool subscribed_ = false;
};
