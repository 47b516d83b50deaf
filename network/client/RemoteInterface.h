// DiskNetWork::IRemoteInterface: the one face of the storage protocol that the sync engine sees.
// Every command slot is one synchronous request/response exchange and returns an 8-bit result:
// 0 success, a NET_* transport code on failure, 11 (NET_PACKET_CHECK_ERROR) when the reply names
// another account, 4 when a reply value is present but unusable, 255 when not connected. The
// server's own verdict is the response's `status`, which the caller judges, together with the
// fields it uses (a reply that lacks a key leaves that field and the ones after it untouched;
// the response's Has and missing_key say which keys came). A listing or change list that the
// server accepted (status 0) but whose reply lacks a list key returns 4 as well: an absent list
// must never read as an empty one. The heartbeat (slots 25, 26) is the one asynchronous road.
#ifndef NETWORK_REMOTEINTERFACE_H_
#define NETWORK_REMOTEINTERFACE_H_

// Before anything else: <windows.h> renames DeleteFile and MoveFile, and every user of this
// interface must see the same names.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "network/client/HeartbeatCallBack.h"
#include "network/client/RemoteConfig.h"
#include "network/codec/RequestMessages.h"
#include "network/codec/ResponseMessages.h"

namespace DiskNetWork {

class IRemoteInterface {
 public:
  virtual void SetConfig(const RemoteConfigBlock* config) = 0;                                       // 0
  virtual void SetServerHost(const wchar_t* host) = 0;                                               // 1
  // Proxy type 0, 1, 2; texts of at most 1000 characters (false, nothing changed, otherwise).
  virtual bool SetProxy(int type, const wchar_t* host, uint16_t port, const wchar_t* user,
                        const wchar_t* password) = 0;                                                // 2
  virtual bool Connect() = 0;                                                                        // 3
  virtual void Disconnect() = 0;                                                                     // 4
  virtual uint8_t Login(CLogInResult* response) = 0;                                                 // 5 (128)
  virtual uint8_t Logout(CommResult* response) = 0;                                                  // 6 (130)
  virtual bool NotImplemented(void* unused) = 0;                                                     // 7
  virtual uint8_t UpLoad(const CUpLoadReq* request, CUpLoadResult* response) = 0;                    // 8 (168)
  virtual uint8_t ContUpLoad(const CUpLoadContReq* request, CContUpLoadResp* response) = 0;          // 9 (170)
  virtual uint8_t MoveFile(const CMoveFileReq* request, CMoveFileResp* response) = 0;                // 10 (146)
  virtual uint8_t MoveDir(const CMoveDirReq* request, CMoveDirResp* response) = 0;                   // 11 (148)
  virtual uint8_t DeleteFile(const CDeleteFileReq* request, CommResp* response) = 0;                 // 12 (142)
  virtual uint8_t RenameFile(const CRenameFileReq* request, CRenameFileResp* response) = 0;          // 13 (154)
  virtual uint8_t CreateDir(const CCreateDirReq* request, CCreateDirResp* response) = 0;             // 14 (140)
  virtual uint8_t DeleteDir(const CDeleteDirReq* request, CDeleteDirResp* response) = 0;             // 15 (144)
  virtual uint8_t CommitFile(const CUpLoadCommitReq* request, CUpLoadCommitResp* response) = 0;      // 16 (138)
  virtual uint8_t RenameDir(const CRenameDirReq* request, CRenameDirResp* response) = 0;             // 17 (156)
  virtual uint8_t GetFileInfo(const CommonRequest* request, CommResult* response) = 0;               // 18 (158)
  virtual uint8_t GetDirInfo(const CommonRequest* request, CommResult* response) = 0;                // 19 (160)
  virtual uint8_t GetVersion(const CommonRequest* request, CommResult* response) = 0;                // 20 (162)
  // 4 for an accepted reply without KEY_CHANGE_LIST.
  virtual uint8_t GetChangeList(const CVersionReq* request, CGetChangeListResp* response) = 0;       // 21 (166)
  // Every listed entry gets the requested directory as parent and the reply's version. 4 for an
  // accepted reply without KEY_DIR_DIR_LIST or KEY_DIR_FILE_LIST (the entries read stay).
  virtual uint8_t GetDirList(const CGetListReq* request, CGetListResp* response) = 0;                // 22 (164)
  virtual uint8_t DownLoad(const CDownLoadReq* request, CDownLoadResp* response) = 0;                // 23 (172)
  virtual uint8_t LogInfoUserDirectory(uint32_t dir_id, const wchar_t* name) = 0;                    // 24 (164)
  // 0 on start, 6 when there is no heartbeat endpoint.
  virtual uint8_t StartHeartbeat(CHeartbeatCallBack* callback, uint32_t seconds) = 0;                // 25 (173)
  virtual bool StopHeartbeat() = 0;                                                                  // 26 (173)
  // A host is taken only when longer than 3 characters, a port only in 1..65534.
  virtual void SetServers(const wchar_t* host, uint32_t port, const wchar_t* heartbeat_host,
                          uint32_t heartbeat_port) = 0;                                              // 27

 protected:
  virtual ~IRemoteInterface() = default;
};

}  // namespace DiskNetWork

#endif  // NETWORK_REMOTEINTERFACE_H_
