/*
 * Runs the protocol client against a live test server: each test drives the fixture's client_
 * through its command slots, reads or changes the server's state and injects faults through the
 * server's admin interface, then checks the slot's result, the reply fields and the statistics
 * records that reached the fixture's sink. Fault tests set a fault just before the exchange it
 * targets and, where they loop, follow it with a plain exchange to show the client recovers. A
 * submit interceptor stands in for a transport that never completes. A scripted raw server and a
 * recording CONNECT proxy show what goes on the wire. Two helpers turn key bytes into hex text for
 * the content endpoints and find listing entries by name.
 */
#include "network/client/RemoteInterfaceClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/Digest.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/ProtocolText.h"
#include "network/testing/RecordingConnectProxy.h"
#include "network/testing/RemoteInterfaceTestFixture.h"
#include "network/testing/ScriptedServer.h"
#include "tools/devserver/AdminClient.h"

namespace DiskNetWork {
namespace {

using testing_support::RemoteClientTest;

// Upper-case hex, two characters per byte, high nibble first: the bytes 0x0A, 0xF3 give "0AF3",
// and length 0 gives an empty string. The result goes into content-endpoint paths and headers, and
// into the log search for secrets.
std::string Hex(const uint8_t* data, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // For a uint8_t, both data[i] >> 4 and data[i] & 15 are in 0..15, so the index always falls on
    // one of the sixteen digits.
    text.push_back(kHex[data[i] >> 4]);
    text.push_back(kHex[data[i] & 15]);
  }
  return text;
}

// Finds an entry of a listing by name.
const CFileResultSet* FindEntry(const CGetListResp& list, const std::wstring& name) {
  // Returns the first entry whose wide name matches exactly, or nullptr. The pointer points into
  // list.entries, so it is valid only while that list lives unchanged.
  for (const CFileResultSet& entry : list.entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Before Connect, every slot, LogInfoUserDirectory included, must answer kNotConnected. Neither
// the server nor the statistics sink may see anything. The requests are default-constructed, since
// their contents are never sent.
TEST_F(RemoteClientTest, EveryCommandSlotAnswersNotConnectedBeforeConnect) {
  CLogInResult login;
  CommResult common;
  CUpLoadReq upload_req;
  CUpLoadResult upload;
  CUpLoadContReq cont_req;
  CContUpLoadResp cont;
  CMoveFileReq move_file_req;
  CMoveFileResp move_file;
  CMoveDirReq move_dir_req;
  CMoveDirResp move_dir;
  CDeleteFileReq delete_file_req;
  CommResp comm_resp;
  CRenameFileReq rename_file_req;
  CRenameFileResp rename_file;
  CCreateDirReq create_req;
  CCreateDirResp create;
  CDeleteDirReq delete_dir_req;
  CDeleteDirResp delete_dir;
  CUpLoadCommitReq commit_req;
  CUpLoadCommitResp commit;
  CRenameDirReq rename_dir_req;
  CRenameDirResp rename_dir;
  CNULLReq null_req;
  CVersionReq version_req;
  CGetChangeListResp changes;
  CGetListReq list_req;
  CGetListResp list;
  CDownLoadReq download_req;
  CDownLoadResp download;
  // The suite shares one server, whose counts hold the logins of the tests before this one.
  std::map<uint16_t, uint32_t> before;
  // A snapshot of the server's counts, so this test's Login can be told apart from earlier tests'
  // logins.
  ASSERT_TRUE(server()->admin().CommandCounts(&before));
  // The initialiser calls every slot in turn before any check runs. Each name labels the
  // expectation that fails.
  const std::vector<std::pair<const char*, uint8_t>> results = {
      {"Login", client_->Login(&login)},
      {"Logout", client_->Logout(&common)},
      {"UpLoad", client_->UpLoad(&upload_req, &upload)},
      {"ContUpLoad", client_->ContUpLoad(&cont_req, &cont)},
      {"MoveFile", client_->MoveFile(&move_file_req, &move_file)},
      {"MoveDir", client_->MoveDir(&move_dir_req, &move_dir)},
      {"DeleteFile", client_->DeleteFile(&delete_file_req, &comm_resp)},
      {"RenameFile", client_->RenameFile(&rename_file_req, &rename_file)},
      {"CreateDir", client_->CreateDir(&create_req, &create)},
      {"DeleteDir", client_->DeleteDir(&delete_dir_req, &delete_dir)},
      {"CommitFile", client_->CommitFile(&commit_req, &commit)},
      {"RenameDir", client_->RenameDir(&rename_dir_req, &rename_dir)},
      {"GetFileInfo", client_->GetFileInfo(&null_req, &common)},
      {"GetDirInfo", client_->GetDirInfo(&null_req, &common)},
      {"GetVersion", client_->GetVersion(&null_req, &common)},
      {"GetChangeList", client_->GetChangeList(&version_req, &changes)},
      {"GetDirList", client_->GetDirList(&list_req, &list)},
      {"DownLoad", client_->DownLoad(&download_req, &download)},
      {"LogInfoUserDirectory", client_->LogInfoUserDirectory(1, L"root")},
  };
  for (const auto& r : results) EXPECT_EQ(kNotConnected, r.second) << r.first;
  EXPECT_TRUE(sink_->All().empty());  // nothing was sent, so nothing is counted
  std::map<uint16_t, uint32_t> counts;
  ASSERT_TRUE(server()->admin().CommandCounts(&counts));
  // An unchanged login count shows the Login call never reached the server.
  EXPECT_EQ(before[CMD_LOGIN_REQ], counts[CMD_LOGIN_REQ]);
}

// A second Connect while connected still returns true, and the login after it succeeds. After
// Disconnect, connected() is false and slots answer kNotConnected until Connect builds a fresh
// context.
TEST_F(RemoteClientTest, ConnectTwiceKeepsOneTransportAndDisconnectEndsIt) {
  EXPECT_TRUE(client_->Connect());
  EXPECT_TRUE(client_->Connect());
  CLogInResult login;
  EXPECT_EQ(0, client_->Login(&login));
  client_->Disconnect();
  EXPECT_FALSE(client_->connected());
  EXPECT_EQ(kNotConnected, client_->Login(&login));
  EXPECT_TRUE(client_->Connect());  // a new context after Disconnect
  EXPECT_EQ(0, client_->Login(&login));
}

TEST_F(RemoteClientTest, LoginAndLogoutRoundTrip) {
  ASSERT_TRUE(client_->Connect());
  CLogInResult login;
  // The login reply must carry this account's number, root directory id 1 and a nonzero total
  // space.
  ASSERT_EQ(0, client_->Login(&login));
  EXPECT_EQ(0, login.status);
  EXPECT_EQ(account_, login.uin);
  EXPECT_EQ(1u, login.root_dir_id);
  EXPECT_GT(login.total_space, 0u);
  CommResult logout;
  EXPECT_EQ(0, client_->Logout(&logout));
  EXPECT_EQ(0, logout.status);
  // Without a heartbeat each record goes to the report service at once.
  const std::vector<CommandStatRecord> records = sink_->All();
  // One record per exchange, in call order. A report count of 2 for two records matches one report
  // per record.
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(2u, sink_->ReportCount());
  EXPECT_EQ(account_, records[0].account);
  // A whole exchange is recorded with reserved 0 and net_result 0.
  EXPECT_EQ(0u, records[0].reserved);
  EXPECT_EQ(static_cast<uint32_t>(CMD_LOGIN_REQ), records[0].command);
  EXPECT_EQ(0u, records[0].net_result);
  EXPECT_EQ(static_cast<uint32_t>(CMD_LOGOUT_REQ), records[1].command);
}

// Takes two directories and one file through creation, upload, listing, download, rename, move and
// deletion on the live server. Each request carries ids and versions from earlier replies, so the
// steps must run in this order.
TEST_F(RemoteClientTest, DirectoryAndFileCommandsRoundTrip) {
  ASSERT_TRUE(ConnectAndLogin());

  CCreateDirReq create_req;
  create_req.parent_id = 1;
  create_req.dir_name = L"docs";
  CCreateDirResp created;
  ASSERT_EQ(0, client_->CreateDir(&create_req, &created));
  ASSERT_EQ(0, created.status);
  EXPECT_NE(0u, created.dir_id);
  CCreateDirResp again;
  // The repeated CreateDir still returns 0, because the exchange was whole; only status reports
  // the refusal.
  ASSERT_EQ(0, client_->CreateDir(&create_req, &again));
  EXPECT_EQ(ERR_EXIST_DIR_NAME, again.status);  // the server's verdict, not a transport failure

  CCreateDirReq other_req;
  other_req.parent_id = 1;
  other_req.dir_name = L"other";
  CCreateDirResp other;
  ASSERT_EQ(0, client_->CreateDir(&other_req, &other));
  ASSERT_EQ(0, other.status);

  // Upload: request, content to the content endpoint, continue, commit.
  const std::string content = "hello from the protocol client";
  CUpLoadReq upload_req;
  upload_req.parent_id = created.dir_id;
  upload_req.file_name = L"a.txt";
  upload_req.file_size = content.size();
  // The 16-byte MD5 and 20-byte SHA-1 of the content are computed once. The continue and commit
  // requests and the PUT's digest header copy them.
  ComputeMd5(content.data(), content.size(), upload_req.md5);
  ComputeSha1(content.data(), content.size(), upload_req.sha1);
  CUpLoadResult upload;
  ASSERT_EQ(0, client_->UpLoad(&upload_req, &upload));
  ASSERT_EQ(0, upload.status);
  // A nonzero upload key and a non-empty dov_key are needed: ContUpLoad and CommitFile both send
  // dov_key back.
  ASSERT_GT(upload.upload_key_length, 0u);
  EXPECT_FALSE(upload.dov_key.empty());

  CUpLoadContReq cont_req;
  cont_req.parent_id = created.dir_id;
  cont_req.file_id = upload.file_id;
  memcpy(cont_req.sha1, upload_req.sha1, sizeof cont_req.sha1);
  cont_req.dov_key = upload.dov_key;
  cont_req.file_name = upload_req.file_name;
  cont_req.file_size = content.size();
  CContUpLoadResp cont;
  ASSERT_EQ(0, client_->ContUpLoad(&cont_req, &cont));
  ASSERT_EQ(0, cont.status);
  // The continue reply supplies the upload key and content port that the PUT below uses.
  ASSERT_GT(cont.upload_key_length, 0u);

  devserver::HttpResult put;
  std::string error;
  // The content goes in one plain HTTP PUT to the port from the continue reply. The path is the
  // upload key in hex, offset 0 sends everything in one piece, and the SHA-1 goes in hex in a
  // header.
  ASSERT_TRUE(devserver::HttpCall("127.0.0.1", cont.upload_server_port, "PUT",
                                  "/dov_upload/" + Hex(cont.upload_key, cont.upload_key_length) + "?offset=0",
                                  {{"X-Lumo-Sha1", Hex(upload_req.sha1, 20)}}, content, &put, &error, 10000))
      << error;
  ASSERT_EQ(200, put.status);

  CUpLoadCommitReq commit_req;
  commit_req.parent_id = created.dir_id;
  commit_req.file_id = upload.file_id;
  commit_req.file_name = upload_req.file_name;
  // The commit names the parent by the version the CreateDir reply returned.
  commit_req.par_dir_version = created.dir_version;
  memcpy(commit_req.md5, upload_req.md5, 16);
  memcpy(commit_req.sha1, upload_req.sha1, 20);
  commit_req.file_size = content.size();
  commit_req.dov_key = upload.dov_key;
  CUpLoadCommitResp commit;
  ASSERT_EQ(0, client_->CommitFile(&commit_req, &commit));
  ASSERT_EQ(0, commit.status);
  // The committed file's id and version feed the rename, move and delete requests below.
  EXPECT_NE(0u, commit.file_id);

  // The listing names the file, with the requested directory as parent.
  CGetListReq list_req;
  list_req.dir_id = created.dir_id;
  list_req.dir_name = L"docs";
  CGetListResp list;
  ASSERT_EQ(0, client_->GetDirList(&list_req, &list));
  ASSERT_EQ(0, list.status);
  const CFileResultSet* file = FindEntry(list, L"a.txt");
  ASSERT_NE(nullptr, file);
  EXPECT_FALSE(file->is_dir);
  EXPECT_EQ(content.size(), file->size);
  EXPECT_EQ(created.dir_id, file->parent_id);
  // Each listed entry's parent version must equal the listing's own dir_version.
  EXPECT_EQ(list.dir_version, file->parent_dir_version);

  // Download: the reply's key and cookie fetch the content.
  CDownLoadReq download_req;
  download_req.file_id = commit.file_id;
  download_req.file_name = L"a.txt";
  download_req.parent_id = created.dir_id;
  download_req.par_dir_version = list.dir_version;
  CDownLoadResp download;
  ASSERT_EQ(0, client_->DownLoad(&download_req, &download));
  ASSERT_EQ(0, download.status);
  devserver::HttpResult got;
  // The Cookie header is "name=value", built from the reply's two wide strings converted to UTF-8.
  // The path is the download url in hex, followed by the file name.
  const std::string cookie = CMbcsconv::WideToUtf8(download.download_cookie_name) + "=" +
                             CMbcsconv::WideToUtf8(download.download_cookie);
  ASSERT_TRUE(devserver::HttpCall("127.0.0.1", download.download_server_port, "GET",
                                  "/dov_handler/" + Hex(download.download_url, download.download_url_length) + "/a.txt",
                                  {{"Cookie", cookie}}, "", &got, &error, 10000))
      << error;
  EXPECT_EQ(200, got.status);
  // A body equal to the uploaded text shows that the PUT and the commit stored the content.
  EXPECT_EQ(content, got.body);

  CRenameFileReq rename_file_req;
  rename_file_req.parent_id = created.dir_id;
  rename_file_req.par_dir_version = list.dir_version;
  rename_file_req.file_name = L"a.txt";
  rename_file_req.file_id = commit.file_id;
  rename_file_req.file_version = commit.file_version;
  // The request names the file by its current name "a.txt"; SetNewName carries the new one.
  rename_file_req.SetNewName(L"b.txt");
  CRenameFileResp renamed_file;
  ASSERT_EQ(0, client_->RenameFile(&rename_file_req, &renamed_file));
  ASSERT_EQ(0, renamed_file.status);

  CMoveFileReq move_file_req;
  move_file_req.src_par_dir_id = created.dir_id;
  move_file_req.file_id = commit.file_id;
  // The file's version passes along the chain rename, then move, then delete, each taken from the
  // reply before. The parent versions come from the same replies.
  move_file_req.file_version = renamed_file.file_version;
  move_file_req.dst_par_dir_id = other.dir_id;
  move_file_req.dst_par_dir_version = other.dir_version;
  move_file_req.src_par_dir_version = renamed_file.par_dir_version;
  move_file_req.file_name = L"b.txt";
  CMoveFileResp moved_file;
  ASSERT_EQ(0, client_->MoveFile(&move_file_req, &moved_file));
  ASSERT_EQ(0, moved_file.status);

  CDeleteFileReq delete_file_req;
  delete_file_req.file_id = commit.file_id;
  delete_file_req.parent_id = other.dir_id;
  delete_file_req.par_dir_version = moved_file.dst_par_dir_version;
  delete_file_req.file_name = L"b.txt";
  delete_file_req.file_version = moved_file.file_version;
  CommResp deleted_file;
  ASSERT_EQ(0, client_->DeleteFile(&delete_file_req, &deleted_file));
  ASSERT_EQ(0, deleted_file.status);

  CRenameDirReq rename_dir_req;
  rename_dir_req.parent_id = 1;
  // Only the directory's name changes: "docs" becomes "papers" under the root and keeps
  // created.dir_id.
  rename_dir_req.dir_name = L"papers";
  rename_dir_req.dir_id = created.dir_id;
  rename_dir_req.dir_version = created.dir_version;
  CRenameDirResp renamed_dir;
  ASSERT_EQ(0, client_->RenameDir(&rename_dir_req, &renamed_dir));
  ASSERT_EQ(0, renamed_dir.status);

  CMoveDirReq move_dir_req;
  move_dir_req.dir_id = created.dir_id;
  move_dir_req.src_par_dir_id = 1;
  move_dir_req.dst_par_dir_id = other.dir_id;
  // The move must carry the version the rename returned, not the one from creation.
  move_dir_req.dir_version = renamed_dir.dir_version;
  move_dir_req.dir_name = L"papers";
  CMoveDirResp moved_dir;
  ASSERT_EQ(0, client_->MoveDir(&move_dir_req, &moved_dir));
  ASSERT_EQ(0, moved_dir.status);
  EXPECT_EQ(account_, moved_dir.uin);

  CDeleteDirReq delete_dir_req;
  delete_dir_req.dir_id = other.dir_id;
  delete_dir_req.parent_id = 1;
  delete_dir_req.dir_name = L"other";
  CDeleteDirResp deleted_dir;
  // "other" now holds the moved "papers" directory, so deleting it removes more than an empty
  // directory. The count must be at least one.
  ASSERT_EQ(0, client_->DeleteDir(&delete_dir_req, &deleted_dir));
  ASSERT_EQ(0, deleted_dir.status);
  EXPECT_GE(deleted_dir.del_filedir_num, 1u);

  std::string listing;
  // The server's own listing of "/" confirms "other" is gone, independent of anything the client
  // reports.
  ASSERT_TRUE(server()->admin().List(account_, "/", true, &listing));
  EXPECT_EQ(std::string::npos, listing.find("other")) << listing;

  // The change list names the root (which the server changed above).
  CVersionReq changes_req;
  // Asked from client version 0, the change list must still include the root, id 1.
  changes_req.client_version = 0;
  CGetChangeListResp changes;
  ASSERT_EQ(0, client_->GetChangeList(&changes_req, &changes));
  ASSERT_EQ(0, changes.status);
  EXPECT_GT(changes.version, 0u);
  bool root_listed = false;
  for (const CFileResultSet& entry : changes.entries) root_listed |= entry.id == 1;
  EXPECT_TRUE(root_listed);

  // LogInfoUserDirectory on the root returns 0 once logged in. NotImplemented returns false.
  EXPECT_EQ(0, client_->LogInfoUserDirectory(1, L"root"));
  EXPECT_FALSE(client_->NotImplemented(nullptr));
}

// These three slots reach the server, which answers ERR_OTHER. The slot still returns 0 because
// the exchange was whole, and the reply carries this account's uin.
TEST_F(RemoteClientTest, CommandsTheServerDoesNotServeStillRoundTrip) {
  ASSERT_TRUE(ConnectAndLogin());
  CNULLReq request;
  struct Case {
    const char* name;
    // A pointer to member function lets one loop drive the three slots that share this signature.
    uint8_t (CRemotInterface::*slot)(const CommonRequest*, CommResult*);
  } cases[] = {
      {"GetFileInfo", &CRemotInterface::GetFileInfo},
      {"GetDirInfo", &CRemotInterface::GetDirInfo},
      {"GetVersion", &CRemotInterface::GetVersion},
  };
  for (const Case& c : cases) {
    CommResult response;
    // The parentheses are required: ->* binds more loosely than the call.
    EXPECT_EQ(0, (client_.get()->*c.slot)(&request, &response)) << c.name;
    EXPECT_EQ(ERR_OTHER, response.status) << c.name;
    EXPECT_EQ(account_, response.uin) << c.name;
  }
}

// Faults the server injects, and what the client makes of them.
TEST_F(RemoteClientTest, TransportAndCheckFailuresBecomeTheirResults) {
  struct Case {
    const char* fault;
    uint8_t expected;
  } cases[] = {
      {"silence", NET_SERVER_TIMEOUT},
      {"close", NET_SERVER_CLOSE},
      {"http500", NET_HTTP_ERROR},
      {"wrong-account", NET_PACKET_CHECK_ERROR},
      {"wrong-seq", NET_HTTP_BIZHEADER_ERROR},
      {"result1", NET_ACCESS_DENIED},
  };
  ASSERT_TRUE(ConnectAndLogin());
  // Each fault must hit only the next GetDirList, because the exchange right after it is expected
  // to succeed.
  for (const Case& c : cases) {
    ASSERT_TRUE(server()->admin().SetFault(CMD_GET_DIR_LIST_REQ, c.fault));
    CGetListReq request;
    request.dir_id = 1;
    CGetListResp response;
    EXPECT_EQ(c.expected, client_->GetDirList(&request, &response)) << c.fault;
    // A failed exchange leaves the listing's entries empty.
    EXPECT_TRUE(response.entries.empty()) << c.fault;
    // The next exchange is whole again.
    CGetListResp after;
    EXPECT_EQ(0, client_->GetDirList(&request, &after)) << c.fault;
    EXPECT_EQ(0, after.status) << c.fault;
  }
  // Every exchange, failed or not, is counted with its result.
  std::map<uint32_t, int> results;
  // Only GetDirList records are tallied, grouped by their net_result.
  for (const CommandStatRecord& r : sink_->All())
    if (r.command == CMD_GET_DIR_LIST_REQ) ++results[r.net_result];
  EXPECT_EQ(7, results[0]);  // six whole exchanges and the one for another account
  for (const Case& c : cases) {
    // The wrong-account case is left out: the comment above counts its record among the seven
    // results of 0.
    if (c.expected != NET_PACKET_CHECK_ERROR) {
      EXPECT_EQ(1, results[c.expected]) << c.fault;
    }
  }
}

// A completion the transport never delivers must not freeze the client.
TEST_F(RemoteClientTest, ALostCompletionEndsAsATimeOut) {
  ASSERT_TRUE(ConnectAndLogin());
  std::atomic<bool> lose{true};
  client_->SetSubmitInterceptorForTesting(
      [&](const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>&) {
        // lose.exchange(false) yields true only once, so only the first GetDirList is taken away
        // and never completed. Later requests go to the transport.
        return protocol->command() == CMD_GET_DIR_LIST_REQ && lose.exchange(false);
      });
  CGetListReq request;
  request.dir_id = 1;
  CGetListResp lost;
  // The lost request must end as NET_SERVER_TIMEOUT. The next call succeeding shows the client
  // lock was released and the client still works.
  EXPECT_EQ(NET_SERVER_TIMEOUT, client_->GetDirList(&request, &lost));
  CGetListResp after;
  EXPECT_EQ(0, client_->GetDirList(&request, &after));
  EXPECT_EQ(0, after.status);
}

// Signing out waits for the logout request: one the server never answers is abandoned after a
// few seconds, not after the exchanges' long deadline (here 30 s a try).
TEST_F(RemoteClientTest, AnUnansweredLogoutIsAbandonedAfterAFewSeconds) {
  ASSERT_TRUE(settings_.SetDword(settings::Scope::kProduct, L"NetTimeoutMs", 30000));
  ASSERT_TRUE(ConnectAndLogin());
  client_->SetSubmitInterceptorForTesting(
      [&](const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>&) {
        // Every logout is taken away here, so the wait can only end on the logout's own shorter
        // bound.
        return protocol->command() == CMD_LOGOUT_REQ;
      });
  const DWORD start = GetTickCount();
  CommResult logout;
  EXPECT_EQ(NET_SERVER_TIMEOUT, client_->Logout(&logout));
  // Unsigned subtraction of tick counts stays correct across a wrap. Under 10000 ms is well below
  // the 30000 ms exchange deadline set above.
  EXPECT_GT(10000u, GetTickCount() - start);
}

TEST_F(RemoteClientTest, AMissingKeyStopsTheReadingWithoutFailingTheExchange) {
  ASSERT_TRUE(ConnectAndLogin());
  // The login reply without its last key: the exchange stands, the field stays unread.
  ASSERT_TRUE(server()->admin().SetFault(CMD_LOGIN_REQ, "missing-key", 0, KEY_MAX_FILE_SIZE));
  CLogInResult login;
  // The preset value detects any write: the reader stops at the missing key, so the field keeps
  // 12345 rather than being zeroed.
  login.max_file_size = 12345;
  EXPECT_EQ(0, client_->Login(&login));
  // Keys before the missing one are still read.
  EXPECT_EQ(1u, login.root_dir_id);
  EXPECT_EQ(12345u, login.max_file_size);
  // Without KEY_UIN the reply cannot be shown to be this account's.
  ASSERT_TRUE(server()->admin().SetFault(CMD_LOGOUT_REQ, "missing-key", 0, KEY_UIN));
  CommResult logout;
  EXPECT_EQ(NET_PACKET_CHECK_ERROR, client_->Logout(&logout));
}

// An accepted listing or change list whose reply lacks a list key is a failure, never an empty
// list: the engine would take every entry the reply left out as deleted on the server.
TEST_F(RemoteClientTest, AListingOrChangeListWithoutItsListsFails) {
  ASSERT_TRUE(ConnectAndLogin());
  ASSERT_TRUE(server()->admin().Mkdir(account_, "/sub"));
  ASSERT_TRUE(server()->admin().Put(account_, "/file.txt", "content"));
  struct Case {
    uint16_t command;
    const char* fault;
    uint16_t status_or_key;
    uint8_t expected;
    size_t entries;  // what the reply still delivered
  } cases[] = {
      {CMD_GET_DIR_LIST_REQ, "missing-key", KEY_DIR_DIR_LIST, NET_PACKET_DESERIALIZE_ERROR, 0},
      {CMD_GET_DIR_LIST_REQ, "missing-key", KEY_DIR_FILE_LIST, NET_PACKET_DESERIALIZE_ERROR, 1},
      {CMD_GET_CHANGE_LIST_REQ, "missing-key", KEY_CHANGE_LIST, NET_PACKET_DESERIALIZE_ERROR, 0},
      // A refusal carries no lists; its status is the caller's to judge.
      {CMD_GET_DIR_LIST_REQ, "status", ERR_NOT_EXIST_DIR_ID, NET_OK, 0},
      {CMD_GET_CHANGE_LIST_REQ, "status", ERR_OTHER, NET_OK, 0},
      // Without a fault both replies are whole.
      {CMD_GET_DIR_LIST_REQ, nullptr, 0, NET_OK, 2},
      {CMD_GET_CHANGE_LIST_REQ, nullptr, 0, NET_OK, 2},
  };
  for (const Case& c : cases) {
    // A label for failure messages, e.g. the command's name followed by "missing-key" and the
    // key's number.
    const std::string name = std::string(CmdTypeName(c.command)) + " " + (c.fault ? c.fault : "none") + " " +
                             std::to_string(c.status_or_key);
    if (c.fault) {
      // status_or_key goes into SetFault's status argument for a "status" fault and into the key
      // argument for "missing-key".
      const bool is_key = std::string(c.fault) == "missing-key";
      ASSERT_TRUE(server()->admin().SetFault(c.command, c.fault, is_key ? 0 : c.status_or_key,
                                             is_key ? c.status_or_key : 0))
          << name;
    }
    size_t entries = 0;
    if (c.command == CMD_GET_DIR_LIST_REQ) {
      CGetListReq request;
      request.dir_id = 1;
      CGetListResp response;
      EXPECT_EQ(c.expected, client_->GetDirList(&request, &response)) << name;
      if (c.fault && std::string(c.fault) == "missing-key") {
        // missing_key() must report exactly the key the server left out.
        EXPECT_EQ(c.status_or_key, response.missing_key()) << name;
      }
      entries = response.entries.size();
    } else {
      CVersionReq request;
      request.client_version = 0;
      CGetChangeListResp response;
      EXPECT_EQ(c.expected, client_->GetChangeList(&request, &response)) << name;
      entries = response.entries.size();
    }
    // Whole replies give 2 entries. A listing missing KEY_DIR_DIR_LIST gives 0, since reading
    // stops at the first list. One missing only KEY_DIR_FILE_LIST still holds the one directory,
    // "/sub", although the call fails.
    EXPECT_EQ(c.entries, entries) << name;
  }
}

// An accepted commit whose reply lacks the file's id or version cannot be recorded from: it is a
// failure, not a file of version 0 (found by a randomised scenario, seed 39: the next change of
// the file was then a conflict).
TEST_F(RemoteClientTest, ACommitReplyWithoutTheFilesIdOrVersionFails) {
  ASSERT_TRUE(ConnectAndLogin());
  struct Case {
    const char* name;
    uint16_t missing;  // 0: no fault
    uint8_t expected;
  } cases[] = {
      {"no-version.txt", KEY_FILE_VERSION, NET_PACKET_DESERIALIZE_ERROR},
      {"no-id.txt", KEY_FILE_ID, NET_PACKET_DESERIALIZE_ERROR},
      {"whole.txt", 0, NET_OK},
  };
  for (const Case& c : cases) {
    if (c.missing) {
      ASSERT_TRUE(server()->admin().SetFault(CMD_COMMIT_FILE_REQ, "missing-key", 0, c.missing)) << c.name;
    }
    CUpLoadCommitReq request;
    request.parent_id = 1;
    // Each char is widened on its own, which is enough for these ASCII names.
    request.file_name = std::wstring(c.name, c.name + std::strlen(c.name));
    // The digests of empty content: the commit is sent without any upload before it.
    ComputeMd5("", 0, request.md5);
    ComputeSha1("", 0, request.sha1);
    CUpLoadCommitResp response;
    EXPECT_EQ(c.expected, client_->CommitFile(&request, &response)) << c.name;
    // Even when the call fails, the server's status stays 0; the failure is in the return value
    // only.
    EXPECT_EQ(0u, response.status) << c.name;
  }
}

// Inverting the first key byte gives a credential the server refuses. Connect still succeeds
// because it makes no exchange; the refusal comes at Login as NET_ACCESS_DENIED.
TEST_F(RemoteClientTest, AWrongCredentialIsRefused) {
  RemoteConfigBlock wrong = config_;
  wrong.key_bytes[0] ^= 0xFF;
  client_->SetConfig(&wrong);
  ASSERT_TRUE(client_->Connect());
  CLogInResult login;
  EXPECT_EQ(NET_ACCESS_DENIED, client_->Login(&login));
}

TEST_F(RemoteClientTest, TheMainHostTextMayCarryThePort) {
  ASSERT_TRUE(client_->Connect());
  const std::wstring port = std::to_wstring(server()->port());
  struct Case {
    std::wstring host;
    uint32_t port;
    uint8_t expected;
  } cases[] = {
      {L"127.0.0.1:" + port, 1, 0},                  // the text's port wins over the main port
      {L"http://127.0.0.1:" + port + L"/x", 1, 0},   // a scheme and a path are dropped
      {L"127.0.0.1", server()->port(), 0},           // without one the main port applies
  };
  for (const Case& c : cases) {
    client_->SetServerHost(c.host.c_str());
    // Null hosts leave both hosts as they were, so only the main port changes. In the first two
    // cases the port in the host text overrides this value of 1.
    client_->SetServers(nullptr, c.port, nullptr, 0);
    CLogInResult login;
    EXPECT_EQ(c.expected, client_->Login(&login));
  }
  client_->SetServerHost(L"127.0.0.1\r\nX: y");  // would split the request head
  CLogInResult login;
  // A host text with a line break is refused as NET_ERROR.
  EXPECT_EQ(NET_ERROR, client_->Login(&login));
}

// In these cases, a null host or a three-character host is kept out, while four characters or more
// are taken. Ports 0, 65535 and anything above are kept out, while 1 and 65534 are taken.
TEST_F(RemoteClientTest, SetServersKeepsWhatFailsItsBounds) {
  const std::wstring host = client_->main_host();
  const uint16_t port = client_->main_port();
  struct Case {
    const wchar_t* host;
    uint32_t port;
    const wchar_t* heartbeat_host;
    uint32_t heartbeat_port;
    bool host_taken;
    bool port_taken;
  } cases[] = {
      {L"abc", 0, L"xyz", 65535, false, false},
      {nullptr, 65536, nullptr, 70000, false, false},
      {L"abcd", 65534, L"wxyz", 65534, true, true},
      {L"host.example", 1, L"beat.example", 1, true, true},
  };
  // The expected values carry over from case to case, so each refused case also checks that the
  // previous values are still in place.
  std::wstring want_host = host, want_beat = client_->heartbeat_host();
  uint16_t want_port = port, want_beat_port = client_->heartbeat_port();
  for (const Case& c : cases) {
    client_->SetServers(c.host, c.port, c.heartbeat_host, c.heartbeat_port);
    if (c.host_taken) want_host = c.host, want_beat = c.heartbeat_host;
    if (c.port_taken) want_port = static_cast<uint16_t>(c.port), want_beat_port = static_cast<uint16_t>(c.heartbeat_port);
    EXPECT_EQ(want_host, client_->main_host());
    EXPECT_EQ(want_port, client_->main_port());
    EXPECT_EQ(want_beat, client_->heartbeat_host());
    EXPECT_EQ(want_beat_port, client_->heartbeat_port());
  }
}

TEST_F(RemoteClientTest, SetProxyRefusesOverlongTextsAndMapsTheType) {
  // Type 1 is stored as kind 5, and the host is kept as narrow text.
  ASSERT_TRUE(client_->SetProxy(1, L"proxy.example", 3128, L"user", L"pass"));
  NetProxyRecord before = client_->proxy();
  EXPECT_EQ(5u, before.kind);
  EXPECT_EQ("proxy.example", before.host);
  const std::wstring long_text(1001, L'p');
  // A text of 1001 characters is refused whether it is the password, the host or the user. The
  // refused calls leave the whole record unchanged.
  EXPECT_FALSE(client_->SetProxy(0, L"other.example", 1, L"u", long_text.c_str()));
  EXPECT_FALSE(client_->SetProxy(0, long_text.c_str(), 1, L"u", L"p"));
  EXPECT_FALSE(client_->SetProxy(0, L"h", 1, long_text.c_str(), L"p"));
  NetProxyRecord after = client_->proxy();
  EXPECT_EQ(before.kind, after.kind);
  EXPECT_EQ(before.host, after.host);
  EXPECT_EQ(before.password, after.password);

  struct Case {
    int type;
    uint32_t kind;
  } kinds[] = {{0, 4}, {1, 5}, {2, 6}, {3, 2}, {-1, 2}};
  ASSERT_TRUE(client_->Connect());  // the record reaches the context, which now exists
  for (const Case& c : kinds) {
    ASSERT_TRUE(client_->SetProxy(c.type, L"h.example", 8080, L"", L""));
    EXPECT_EQ(c.kind, client_->proxy().kind) << c.type;
  }
  // Exactly 1000 characters is the longest text accepted.
  const std::wstring exact(1000, L'p');
  EXPECT_TRUE(client_->SetProxy(0, L"h.example", 1, L"u", exact.c_str()));
}

// The proxy the settings choose carries the exchanges from the next one on, kept-alive socket
// or not, and choosing none goes direct again. A chosen proxy that cannot be reached is not gone
// around: the exchange fails.
TEST_F(RemoteClientTest, TheChosenProxyCarriesTheNextExchanges) {
  // The proxy records each CONNECT request line it receives and counts the bytes it carries toward
  // the server.
  lumo_test::RecordingConnectProxy proxy;
  ASSERT_TRUE(ConnectAndLogin());
  EXPECT_TRUE(proxy.requests().empty());
  CNULLReq request;
  CommResult version;
  auto ask = [&] { return client_->GetVersion(&request, &version); };

  // Type 0 sends the exchange through a CONNECT tunnel to the main endpoint, as the recorded
  // request line shows.
  ASSERT_TRUE(client_->SetProxy(0, L"127.0.0.1", proxy.port(), L"", L""));
  ASSERT_EQ(0, ask());
  ASSERT_EQ(1u, proxy.requests().size()) << "the kept-alive direct socket was replaced";
  EXPECT_EQ("CONNECT 127.0.0.1:" + std::to_string(server()->port()) + " HTTP/1.1", proxy.requests()[0]);
  ASSERT_EQ(0, ask());
  EXPECT_EQ(1u, proxy.requests().size()) << "the tunnel is kept alive";
  const uint64_t carried = proxy.bytes_up();
  EXPECT_GT(carried, 0u);

  ASSERT_TRUE(client_->SetProxy(3, L"", 0, L"", L""));  // none
  ASSERT_EQ(0, ask());
  EXPECT_EQ(carried, proxy.bytes_up()) << "direct again";

  ASSERT_TRUE(client_->SetProxy(0, L"127.0.0.1", 0, L"", L""));  // no port: nowhere to go
  EXPECT_NE(0, ask());
  EXPECT_EQ(carried, proxy.bytes_up());
}

// What goes on the wire: the request line's account and key text, and the user agent.
TEST_F(RemoteClientTest, RequestsCarryTheUserAgentAndTheKeyText) {
  std::mutex lock;
  std::string head;
  // The handler runs on the scripted server's thread, so the head it captures is published under
  // the lock.
  lumo_test::ScriptedServer raw([&](lumo_test::ScriptedPeer& peer, int) {
    std::string h, body;
    if (peer.ReadHttpRequest(&h, &body)) {
      std::lock_guard<std::mutex> guard(lock);
      head = h;
    }
  });  // closes without answering
  const std::wstring host = L"127.0.0.1:" + std::to_wstring(raw.port());
  client_->SetServerHost(host.c_str());
  ASSERT_TRUE(client_->Connect());
  CLogInResult login;
  // The server closes without answering, so the login ends as NET_SERVER_CLOSE; only the request
  // head matters here.
  EXPECT_EQ(NET_SERVER_CLOSE, client_->Login(&login));
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_NE(std::string::npos, head.find("\r\nUser-Agent: Lumo_client\r\n")) << head;
  // Position 0 means the request line is the head's first line. It carries the account in decimal,
  // the key text's length and the key text itself.
  EXPECT_EQ(0u, head.find("POST /fcgi-bin/ambercon?vunumber=" + std::to_string(account_) + "&VUkeylen=" +
                          std::to_string(credential_.size()) + "&VUKey=" + credential_ + " HTTP/1.1\r\n"))
      << head;
}

// Runs a login, an upload, a listing and a download under log capture. The log must name the
// commands and their net results but contain none of the credential, the upload and download keys
// in hex, the cookie, the dov key or the key query parameter.
TEST_F(RemoteClientTest, TheLogShowsCommandsButNoCredential) {
  core_log::ScopedLogCapture capture;
  ASSERT_TRUE(ConnectAndLogin());
  CUpLoadReq upload_req;
  upload_req.parent_id = 1;
  upload_req.file_name = L"secret.bin";
  upload_req.file_size = 3;
  CUpLoadResult upload;
  ASSERT_EQ(0, client_->UpLoad(&upload_req, &upload));
  ASSERT_EQ(0, upload.status);
  ASSERT_TRUE(server()->admin().Put(account_, "/d.txt", "abc"));
  CGetListReq list_req;
  list_req.dir_id = 1;
  CGetListResp list;
  ASSERT_EQ(0, client_->GetDirList(&list_req, &list));
  const CFileResultSet* file = FindEntry(list, L"d.txt");
  ASSERT_NE(nullptr, file);
  CDownLoadReq download_req;
  download_req.file_id = file->id;
  download_req.file_name = L"d.txt";
  download_req.parent_id = 1;
  CDownLoadResp download;
  ASSERT_EQ(0, client_->DownLoad(&download_req, &download));
  ASSERT_EQ(0, download.status);

  EXPECT_TRUE(capture.Contains("Request Cmd CMD_LOGIN_REQ"));
  EXPECT_TRUE(capture.Contains("Receive Cmd CMD_DOWNLOAD_REQ NetErrorCode=0"));
  const std::string secrets[] = {
      credential_,
      Hex(upload.upload_key, upload.upload_key_length),
      Hex(download.download_url, download.download_url_length),
      CMbcsconv::WideToUtf8(download.download_cookie),
      CMbcsconv::WideToUtf8(upload.dov_key),
      "VUKey=",
  };
  for (const std::string& secret : secrets) {
    // Each secret must be non-empty, so that its absence from the log is a meaningful check.
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(capture.Contains(secret)) << secret;
  }
}

}  // namespace
}  // namespace DiskNetWork
