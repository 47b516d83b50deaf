/*
 * Starts a real DevServer in a temporary directory for each test and drives its protocol service
 * end to end. SetUp creates account 10001 with a space limit of 1000000 and mints its credential.
 * The helpers wrap single protocol calls, or the upload, PUT and commit sequence, returning the
 * decoded response class. Each test then checks reply keys, header fields, the admin listing or
 * the server log. The tests cover authentication refusals, every command, stale versions, resumed
 * uploads, injected faults, heartbeat pushes and malformed packets.
 */
#include "tools/devserver/ProtocolService.h"

#include <gtest/gtest.h>

#include <memory>

#include "Util/Digest.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/AdminClient.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {
namespace protocol_service_test {

using namespace DiskNetWork;

const uint32_t kAccount = 10001;

// Digests of one content: the raw MD5 and SHA-1 go into requests, and the uppercase hex SHA-1 goes
// into X-Lumo-Sha1 headers and is compared with listings and download headers.
struct Digests {
  uint8_t md5[16];
  uint8_t sha1[20];
  std::string sha1_hex;
};

Digests DigestsOf(const std::string& content) {
  Digests d;
  ComputeMd5(content.data(), content.size(), d.md5);
  ComputeSha1(content.data(), content.size(), d.sha1);
  d.sha1_hex = HexUpper(d.sha1, 20);
  return d;
}

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServerOptions options;
    options.data_dir = temp_.path();
    // A slice of 7 differs from the service's default of 30, so a heartbeat that reports 7 shows
    // the option reached the replies.
    options.heartbeat_slice = 7;
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    admin_ = AdminClient("127.0.0.1", server_.port(), server_.admin_token());
    // The limit of 1000000 is the total space login reports, and the oversized upload case exceeds
    // it by one byte.
    ASSERT_TRUE(admin_.AddAccount(kAccount, "pw", 1000000));
    ASSERT_TRUE(admin_.MintCredential(kAccount, &credential_));
    client_.reset(new ProtocolTestClient(server_.port(), kAccount, credential_));
  }

  CCreateDirResp CreateDir(uint32_t parent, uint64_t parent_version, const std::wstring& name) {
    CCreateDirReq req;
    req.parent_id = parent;
    req.par_dir_version = parent_version;
    req.dir_name = name;
    CCreateDirResp resp;
    client_->Call(CMD_CREATE_DIR_REQ, &req, &resp);
    return resp;
  }

  CGetListResp List(uint32_t dir) {
    CGetListReq req;
    req.dir_id = dir;
    // The root is named by the account number, which is also the name the change list reports for
    // id 1.
    req.dir_name = std::to_wstring(kAccount);
    CGetListResp resp;
    client_->Call(CMD_GET_DIR_LIST_REQ, &req, &resp);
    return resp;
  }

  CServiceNotify Heartbeat() {
    CServiceNotify notify;
    client_->Call(CMD_HEART_BEAT_REQ, nullptr, &notify);
    return notify;
  }

  // Upload request, content PUT in one chunk, commit.
  CUpLoadCommitResp UploadFile(uint32_t parent, uint64_t parent_version, const std::wstring& name,
                               const std::string& content, uint32_t file_id = 0, uint64_t file_version = 0) {
    // file_id 0 uploads a new file, while an existing id and version replace that file. Empty
    // content skips the PUT, and the dov_key granted by the upload request ties the commit to the
    // stored content.
    const Digests d = DigestsOf(content);
    CUpLoadReq up;
    up.parent_id = parent;
    up.file_id = file_id;
    up.file_version = file_version;
    memcpy(up.md5, d.md5, 16);
    memcpy(up.sha1, d.sha1, 20);
    up.file_size = content.size();
    up.file_name = name;
    CUpLoadResult granted;
    client_->Call(CMD_UPLOAD_REQ, &up, &granted);
    EXPECT_EQ(0, granted.status);
    if (!content.empty()) {
      HttpResult put;
      std::string error;
      // The content goes to the port the upload reply names, keyed by the upload key in hex;
      // x-lumo-complete "1" means the server holds all of it.
      EXPECT_TRUE(HttpCall("127.0.0.1", granted.upload_server_port, "PUT",
                           "/dov_upload/" + HexUpper(granted.upload_key, granted.upload_key_length) + "?offset=0",
                           {{"X-Lumo-Sha1", d.sha1_hex}}, content, &put, &error))
          << error;
      EXPECT_EQ(200, put.status);
      EXPECT_EQ("1", put.headers["x-lumo-complete"]);
    }
    CUpLoadCommitReq commit;
    commit.parent_id = parent;
    commit.file_id = file_id;
    commit.file_version = file_version;
    commit.file_name = name;
    commit.par_dir_version = parent_version;
    memcpy(commit.md5, d.md5, 16);
    memcpy(commit.sha1, d.sha1, 20);
    commit.file_size = content.size();
    commit.dov_key = granted.dov_key;
    CUpLoadCommitResp resp;
    client_->Call(CMD_COMMIT_FILE_REQ, &commit, &resp);
    return resp;
  }

  std::string ListingText() {
    std::string text;
    // The whole tree of the account through the admin interface, one line per entry; an empty tree
    // gives an empty string.
    admin_.List(kAccount, "/", true, &text);
    return text;
  }

  ScopedTempDir temp_;
  DevServer server_;
  AdminClient admin_;
  std::string credential_;
  std::unique_ptr<ProtocolTestClient> client_;
};

TEST_F(ProtocolTest, LoginAnswersRootOneAndSpaceAndEchoesTheHeader) {
  CLogInResult login;
  // Login sends no request class: the base keys written by the test client are all it needs.
  ProtocolReply reply = client_->Call(CMD_LOGIN_REQ, nullptr, &login);
  ASSERT_TRUE(reply.has_packet);
  // ReadFrom is false if any key that the response class reads is missing, which is how a dropped
  // key is detected.
  EXPECT_TRUE(login.ReadFrom(*reply.body)) << "every key of the login reply is present";
  EXPECT_EQ(0, login.status);
  EXPECT_EQ(kAccount, login.uin);
  EXPECT_EQ(1u, login.root_dir_id);
  // The root is id 1, and the total space is the limit set in SetUp.
  EXPECT_EQ(1000000u, login.total_space);
  EXPECT_EQ(0u, login.used_space);
  EXPECT_EQ(CMD_LOGIN_REQ, reply.header.command);
  // The reply echoes the sequence number the test client sent, 101, and the header's length covers
  // the whole packet.
  EXPECT_EQ(101u, reply.header.sequence);
  EXPECT_EQ(kAccount, reply.header.account);
  EXPECT_EQ(0, reply.header.result);
  EXPECT_EQ(reply.raw.size(), reply.header.length);

  CommResult logout;
  client_->Call(CMD_LOGOUT_REQ, nullptr, &logout);
  EXPECT_EQ(0, logout.status);
  EXPECT_EQ(kAccount, logout.uin);
}

TEST_F(ProtocolTest, RefusedRequestsGetResultCodeOneAndChangeNothing) {
  std::string other;
  ASSERT_TRUE(admin_.AddAccount(20002, "pw2"));
  ASSERT_TRUE(admin_.MintCredential(20002, &other));
  struct Case {
    const char* what;
    std::string credential;
    uint32_t header_account;
    uint32_t line_account;
    bool write_uin;
    int key_length_delta;
  };
  // Each case breaks one check of Authenticate. 64 'A' is valid hex the store does not know, 64
  // 'Z' fails decoding, and a delta of 1 makes VUkeylen disagree with the credential's length. A
  // line account of 20002 pairs that account with this account's credential.
  const Case cases[] = {
      {"unknown credential", std::string(64, 'A'), 0, 0, true, 0},
      {"another account's credential", other, 0, 0, true, 0},
      {"no credential", "", 0, 0, true, 0},
      {"credential not hex", std::string(64, 'Z'), 0, 0, true, 0},
      {"key length does not match", credential_, 0, 0, true, 1},
      {"header names another account", credential_, 20002, 0, true, 0},
      {"request line names another account", credential_, 0, 20002, true, 0},
      {"no KEY_UIN", credential_, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    ProtocolTestClient forged(server_.port(), kAccount, c.credential);
    forged.header_account = c.header_account;
    forged.line_account = c.line_account;
    forged.write_uin = c.write_uin;
    forged.key_length_delta = c.key_length_delta;
    CCreateDirReq req;
    req.parent_id = 1;
    req.dir_name = L"x";
    ProtocolReply reply = forged.Call(CMD_CREATE_DIR_REQ, &req);
    ASSERT_TRUE(reply.has_packet) << c.what;
    // Each refusal is still a protocol packet, with header result 1 rather than an HTTP error
    // status.
    EXPECT_EQ(1, reply.header.result) << c.what;
  }
  // None of the directory creations took effect.
  EXPECT_EQ("", ListingText());
}

TEST_F(ProtocolTest, EveryCommandRoundTrip) {
  const uint64_t v0 = List(1).dir_version;
  // Create a directory.
  CCreateDirResp docs = CreateDir(1, v0, L"docs");
  // The client's root version is current, so no update is asked for, and the new directory and its
  // parent carry the same new version.
  ASSERT_EQ(0, docs.status);
  EXPECT_EQ(0, docs.src_dir_need_update);
  EXPECT_GT(docs.dir_version, v0);
  EXPECT_EQ(docs.dir_version, docs.par_dir_version);
  // Upload a file into it.
  CUpLoadCommitResp file = UploadFile(docs.dir_id, docs.dir_version, L"a.txt", "hello world");
  ASSERT_EQ(0, file.status);
  // A committed file gets a version above the directory it was put into.
  EXPECT_GT(file.file_version, docs.dir_version);
  // Both lists are always there; the file carries its digests.
  CGetListResp listing = List(docs.dir_id);
  ASSERT_EQ(0, listing.status);
  ASSERT_EQ(1u, listing.entries.size());
  EXPECT_EQ(L"a.txt", listing.entries[0].name);
  // "hello world" is 11 bytes.
  EXPECT_EQ(11u, listing.entries[0].size);
  EXPECT_EQ(0, memcmp(DigestsOf("hello world").sha1, listing.entries[0].sha1, 20));
  EXPECT_EQ(file.par_dir_version, listing.dir_version);
  // Download it through the content endpoint with the cookie.
  CDownLoadReq down;
  down.file_id = file.file_id;
  down.file_name = L"a.txt";
  down.parent_id = docs.dir_id;
  CDownLoadResp granted;
  client_->Call(CMD_DOWNLOAD_REQ, &down, &granted);
  ASSERT_EQ(0, granted.status);
  // The content address is loopback with the server's own port, as SetContentAddress makes it.
  EXPECT_EQ(L"127.0.0.1:" + std::to_wstring(server_.port()), granted.download_server_addr);
  EXPECT_EQ(L"dovcookie", granted.download_cookie_name);
  HttpResult got;
  std::string error;
  // The download URL bytes go into the path as uppercase hex, and the cookie must be sent under
  // the name the reply gave.
  ASSERT_TRUE(HttpCall("127.0.0.1", server_.port(), "GET",
                       "/dov_handler/" + HexUpper(granted.download_url, granted.download_url_length) + "/a.txt",
                       {{"Cookie", "dovcookie=" + WideToUtf8(granted.download_cookie)}}, "", &got, &error));
  EXPECT_EQ(200, got.status);
  EXPECT_EQ("hello world", got.body);
  EXPECT_EQ(DigestsOf("hello world").sha1_hex, got.headers["x-lumo-sha1"]);
  // Rename, move, delete the file.
  CRenameFileReq rename;
  rename.parent_id = docs.dir_id;
  rename.par_dir_version = file.par_dir_version;
  rename.file_name = L"a.txt";
  rename.file_id = file.file_id;
  rename.file_version = file.file_version;
  rename.SetNewName(L"b.txt");
  CRenameFileResp renamed;
  client_->Call(CMD_MODIFY_FILE_REQ, &rename, &renamed);
  ASSERT_EQ(0, renamed.status);
  // Renaming raises the file's version.
  EXPECT_GT(renamed.file_version, file.file_version);
  CMoveFileReq move;
  move.src_par_dir_id = docs.dir_id;
  move.src_par_dir_version = renamed.par_dir_version;
  move.file_id = file.file_id;
  move.file_version = renamed.file_version;
  move.dst_par_dir_id = 1;
  move.dst_par_dir_version = List(1).dir_version;
  move.file_name = L"b.txt";
  CMoveFileResp moved;
  client_->Call(CMD_MOVE_FILE_REQ, &move, &moved);
  ASSERT_EQ(0, moved.status);
  EXPECT_EQ(0, moved.src_dir_need_update);
  EXPECT_EQ(0, moved.dst_dir_need_update);
  // Each listing line gives the type, the id and the version, then "- -" for a directory or the
  // size and SHA-1 for a file, then the path. After root 1, docs is id 2 and the file id 3.
  EXPECT_EQ("d 2 " + std::to_string(moved.src_par_dir_version) + " - - /docs\nf 3 " +
                std::to_string(moved.file_version) + " 11 " + DigestsOf("hello world").sha1_hex + " /b.txt\n",
            ListingText());
  CDeleteFileReq del;
  del.file_id = file.file_id;
  del.parent_id = 1;
  del.par_dir_version = moved.dst_par_dir_version;
  del.file_name = L"b.txt";
  del.file_version = moved.file_version;
  CommResp deleted;
  client_->Call(CMD_DELETE_FILE_REQ, &del, &deleted);
  ASSERT_EQ(0, deleted.status);
  // Rename, move and delete directories.
  CCreateDirResp sub = CreateDir(1, deleted.par_dir_version, L"sub");
  ASSERT_EQ(0, sub.status);
  CRenameDirReq rd;
  rd.parent_id = 1;
  rd.par_dir_version = sub.par_dir_version;
  rd.dir_name = L"sub2";
  rd.dir_id = sub.dir_id;
  rd.dir_version = sub.dir_version;
  CRenameDirResp rdr;
  client_->Call(CMD_MODIFY_DIR_REQ, &rd, &rdr);
  ASSERT_EQ(0, rdr.status);
  EXPECT_EQ(0, rdr.dir_need_update);
  CMoveDirReq md;
  md.dir_id = sub.dir_id;
  md.src_par_dir_id = 1;
  md.src_par_dir_version = rdr.par_dir_version;
  md.dst_par_dir_id = docs.dir_id;
  md.dst_par_dir_version = List(docs.dir_id).dir_version;
  md.dir_version = rdr.dir_version;
  md.dir_name = L"sub2";
  CMoveDirResp mdr;
  client_->Call(CMD_MOVE_DIR_REQ, &md, &mdr);
  ASSERT_EQ(0, mdr.status);
  EXPECT_EQ(kAccount, mdr.uin);
  CDeleteDirReq dd;
  dd.dir_id = docs.dir_id;
  dd.parent_id = 1;
  dd.par_dir_version = mdr.src_par_dir_version;
  dd.dir_name = L"docs";
  CDeleteDirResp ddr;
  client_->Call(CMD_DELETE_DIR_REQ, &dd, &ddr);
  ASSERT_EQ(0, ddr.status);
  // Deleting docs also removes sub2, which was moved into it, hence 2.
  EXPECT_EQ(2u, ddr.del_filedir_num);
  EXPECT_EQ("", ListingText());
  // The change list is inclusive and names the root with the account number; the heartbeat's
  // version is the highest directory version.
  CVersionReq since;
  // Asking from exactly the root's current version still returns the root, so the change list
  // includes its lower bound.
  since.client_version = ddr.par_dir_version;
  CGetChangeListResp changes;
  client_->Call(CMD_GET_CHANGE_LIST_REQ, &since, &changes);
  ASSERT_EQ(0, changes.status);
  ASSERT_EQ(1u, changes.entries.size());
  EXPECT_EQ(1u, changes.entries[0].id);
  EXPECT_EQ(std::to_wstring(kAccount), changes.entries[0].name);
  EXPECT_EQ(ddr.par_dir_version, changes.entries[0].version);
  CServiceNotify beat = Heartbeat();
  EXPECT_EQ(0, beat.status);
  // The heartbeat's version equals that of the newest change, the root's version after the delete.
  EXPECT_EQ(ddr.par_dir_version, beat.version);
  EXPECT_EQ(7, beat.heartbeat_slice_time);
  // Every request was logged, and no credential, key or cookie is in the log.
  std::string log;
  {
    // _wfopen is the Windows wide-path open.
    FILE* f = _wfopen(temp_.Child(L"server.log").c_str(), L"rb");
    ASSERT_NE(nullptr, f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
    fclose(f);
  }
  EXPECT_NE(std::string::npos, log.find("request CMD_MOVE_DIR_REQ(148)"));
  EXPECT_EQ(std::string::npos, log.find(credential_));
  // Not even the start of it: the log shows a digest of this run's and the length.
  EXPECT_EQ(std::string::npos, log.find("VUKey=" + credential_.substr(0, 4)));
  EXPECT_NE(std::string::npos, log.find("VUKey=" + Redact(credential_)));
  EXPECT_EQ(std::string::npos, log.find(WideToUtf8(granted.download_cookie)));
  EXPECT_EQ(std::string::npos, log.find(HexUpper(granted.download_url, granted.download_url_length)));
}

TEST_F(ProtocolTest, StaleParentVersionAsksForAnUpdateAndKeepsTheClientBehind) {
  const uint64_t v0 = List(1).dir_version;
  // The admin mkdir raises the root's version, so v0 is stale when the client creates "mine".
  ASSERT_TRUE(admin_.Mkdir(kAccount, "/elsewhere"));  // another client changed the root
  CCreateDirResp made = CreateDir(1, v0, L"mine");
  ASSERT_EQ(0, made.status);
  // The create succeeds but flags the parent for an update and echoes v0, so the client still sees
  // the root as old and lists it again.
  EXPECT_EQ(1, made.src_dir_need_update);
  // The client's record of the root stays at its old version, so the root is listed again.
  EXPECT_EQ(v0, made.par_dir_version);
  CVersionReq since;
  since.client_version = made.dir_version;
  CGetChangeListResp changes;
  client_->Call(CMD_GET_CHANGE_LIST_REQ, &since, &changes);
  bool root_listed = false;
  // The root must appear in the change list at a version above v0.
  for (const CFileResultSet& e : changes.entries) root_listed |= e.id == 1 && e.version > v0;
  EXPECT_TRUE(root_listed);
}

TEST_F(ProtocolTest, ServerVerdictsTheEngineHandles) {
  ASSERT_TRUE(admin_.Put(kAccount, "/same.txt", "same"));
  ASSERT_TRUE(admin_.Put(kAccount, "/other.txt", "other"));
  ASSERT_TRUE(admin_.Mkdir(kAccount, "/dir"));
  const uint64_t root = List(1).dir_version;
  // "DIR" collides with "dir", so names compare without regard to case.
  EXPECT_EQ(ERR_EXIST_DIR_NAME, CreateDir(1, root, L"DIR").status) << "names compare as Windows does";
  EXPECT_EQ(ERR_EXIST_FILE_NAME, CreateDir(1, root, L"same.txt").status);
  // 999 is a parent id that does not exist.
  EXPECT_EQ(ERR_NOT_EXIST_DIR_ID, CreateDir(999, root, L"x").status);
  EXPECT_EQ(ERR_OTHER, CreateDir(1, root, L"bad:name").status);
  EXPECT_EQ(ERR_DIR_NAME_NULL, CreateDir(1, root, L"").status);

  struct UploadCase {
    const char* what;
    std::wstring name;
    std::string content;
    uint32_t file_id;
    uint16_t status;
  };
  const UploadCase uploads[] = {
      {"same name, same content: already stored", L"same.txt", "same", 0, 33},
      {"same name, other content", L"other.txt", "new", 0, ERR_EXIST_FILE_NAME},
      {"unknown file id", L"x.txt", "x", 4242, ERR_NOT_EXIST_FILE_ID},
      {"larger than the free space", L"big.txt", std::string(1000001, 'b'), 0, ERR_EXCEED_MAXIMUM_USABLE_SPACE},
  };
  for (const UploadCase& c : uploads) {
    const Digests d = DigestsOf(c.content);
    CUpLoadReq up;
    up.parent_id = 1;
    up.file_id = c.file_id;
    memcpy(up.md5, d.md5, 16);
    memcpy(up.sha1, d.sha1, 20);
    up.file_size = c.content.size();
    up.file_name = c.name;
    CUpLoadResult r;
    client_->Call(CMD_UPLOAD_REQ, &up, &r);
    EXPECT_EQ(c.status, r.status) << c.what;
    if (c.status == 33) {
      // same.txt was the first entry put after the root, so it has id 2.
      EXPECT_EQ(2u, r.file_id) << "the id of the stored file";
    }
  }
  // A commit against a version the server no longer holds is a conflict.
  CUpLoadCommitResp first = UploadFile(1, List(1).dir_version, L"v.txt", "one");
  ASSERT_EQ(0, first.status);
  // The second commit replaces v.txt using the first commit's id and version, which then become
  // stale.
  CUpLoadCommitResp second = UploadFile(1, first.par_dir_version, L"v.txt", "two", first.file_id, first.file_version);
  ASSERT_EQ(0, second.status);
  CUpLoadReq stale;
  stale.parent_id = 1;
  stale.file_id = first.file_id;
  stale.file_version = first.file_version;
  stale.file_size = 5;
  stale.file_name = L"v.txt";
  CUpLoadResult r;
  client_->Call(CMD_UPLOAD_REQ, &stale, &r);
  // Uploading against the replaced version is a conflict, and the stored content stays "two".
  EXPECT_EQ(ERR_FILE_CONFLICT, r.status);
  std::string content;
  ASSERT_TRUE(admin_.Get(kAccount, "/v.txt", &content));
  EXPECT_EQ("two", content);
}

TEST_F(ProtocolTest, ContinueAfterAnInterruptedUpload) {
  const std::string content(300000, 'q');
  const Digests d = DigestsOf(content);
  CUpLoadReq up;
  up.parent_id = 1;
  memcpy(up.md5, d.md5, 16);
  memcpy(up.sha1, d.sha1, 20);
  up.file_size = content.size();
  up.file_name = L"big.bin";
  CUpLoadResult granted;
  client_->Call(CMD_UPLOAD_REQ, &up, &granted);
  ASSERT_EQ(0, granted.status);
  const std::string key = HexUpper(granted.upload_key, granted.upload_key_length);
  HttpResult r;
  std::string error;
  ASSERT_TRUE(HttpCall("127.0.0.1", server_.port(), "PUT", "/dov_upload/" + key + "?offset=0",
                       {{"X-Lumo-Sha1", d.sha1_hex}}, content.substr(0, 1000), &r, &error));
  EXPECT_EQ("1000", r.headers["x-lumo-offset"]);
  // Resume with the continue request: a fresh key, the held offset, then the rest.
  CUpLoadContReq cont;
  cont.parent_id = 1;
  memcpy(cont.sha1, d.sha1, 20);
  cont.dov_key = granted.dov_key;
  cont.file_name = L"big.bin";
  cont.file_size = content.size();
  CContUpLoadResp resumed;
  client_->Call(CMD_CONT_UPDLOAD_REQ, &cont, &resumed);
  ASSERT_EQ(0, resumed.status);
  const std::string key2 = HexUpper(resumed.upload_key, resumed.upload_key_length);
  // A GET on the new key reports the held offset and the total size without sending anything.
  ASSERT_TRUE(HttpCall("127.0.0.1", server_.port(), "GET", "/dov_upload/" + key2, {}, "", &r, &error));
  EXPECT_EQ("1000", r.headers["x-lumo-offset"]);
  EXPECT_EQ("300000", r.headers["x-lumo-size"]);
  ASSERT_TRUE(HttpCall("127.0.0.1", server_.port(), "PUT", "/dov_upload/" + key2 + "?offset=1000",
                       {{"X-Lumo-Sha1", d.sha1_hex}}, content.substr(1000), &r, &error));
  EXPECT_EQ("1", r.headers["x-lumo-complete"]);
  // Asked again, the server already holds it all.
  client_->Call(CMD_CONT_UPDLOAD_REQ, &cont, &resumed);
  EXPECT_EQ(ERR_CONT_UPLOAD_COMPELET, resumed.status);
  EXPECT_GT(resumed.upload_key_length, 0u);
  // A continue for a DOV key the server never gave is refused.
  cont.dov_key = L"0123456789ABCDEF0123456789ABCDEF";
  client_->Call(CMD_CONT_UPDLOAD_REQ, &cont, &resumed);
  EXPECT_EQ(ERR_DOV_FAIL, resumed.status);
}

TEST_F(ProtocolTest, InjectedFaults) {
  struct Case {
    const char* kind;
    uint16_t status;
    uint16_t key;
  };
  // Each fault kind with its arguments: status 218 for "status" and KEY_DIR_ID for "missing-key".
  const Case cases[] = {
      {"status", 218, 0}, {"result1", 0, 0},   {"wrong-account", 0, 0}, {"wrong-seq", 0, 0},
      {"missing-key", 0, KEY_DIR_ID}, {"silence", 0, 0}, {"close", 0, 0}, {"http500", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Arms the fault for CMD_CREATE_DIR_REQ; the creation at the end of each case shows it is
    // spent after one request.
    ASSERT_TRUE(admin_.SetFault(CMD_CREATE_DIR_REQ, c.kind, c.status, c.key, 1));
    ProtocolTestClient probe(server_.port(), kAccount, credential_);
    // 700 ms bounds the wait for the silence and close cases.
    probe.timeout_ms = 700;
    CCreateDirReq req;
    req.parent_id = 1;
    req.par_dir_version = List(1).dir_version;
    req.dir_name = std::wstring(L"d-") + std::wstring(c.kind, c.kind + strlen(c.kind));
    // The sequence 555 is sent explicitly, so wrong-seq shows up as 556.
    ProtocolReply reply = probe.Call(CMD_CREATE_DIR_REQ, &req, 555u);
    const std::string kind = c.kind;
    if (kind == "silence") {
      EXPECT_FALSE(reply.received);
    } else if (kind == "close") {
      EXPECT_FALSE(reply.received);
      EXPECT_TRUE(probe.PeerClosed());
    } else if (kind == "http500") {
      EXPECT_EQ(500, reply.http_status);
    } else {
      ASSERT_TRUE(reply.has_packet);
      CCreateDirResp resp;
      const bool complete = resp.ReadFrom(*reply.body);
      if (kind == "status") {
        // Handle passes the status as the header result too, so 218 appears in both places.
        EXPECT_EQ(218, resp.status);
        EXPECT_EQ(218, reply.header.result);
      }
      if (kind == "result1") {
        EXPECT_EQ(1, reply.header.result);
      }
      if (kind == "wrong-account") {
        // The header's account and KEY_UIN are both shifted to kAccount + 1.
        EXPECT_NE(kAccount, resp.uin);
        EXPECT_NE(kAccount, reply.header.account);
      }
      EXPECT_EQ(kind == "wrong-seq" ? 556u : 555u, reply.header.sequence);
      if (kind == "missing-key") {
        EXPECT_FALSE(complete);
        EXPECT_EQ(nullptr, reply.body->Find(KEY_DIR_ID));
        // The reply lacks KEY_DIR_ID, so ReadFrom fails, yet the status is still 0.
        EXPECT_EQ(0, resp.status);
      }
    }
    // Only a missing key comes from a command that was carried out.
    std::string listing = ListingText();
    // Only missing-key ran the command, so only its directory exists; the status case with 218 did
    // not run it.
    EXPECT_EQ(kind == "missing-key", listing.find("/d-" + kind) != std::string::npos) << listing;
    // The fault was for one request: the next one is served normally.
    CCreateDirResp next = CreateDir(1, List(1).dir_version, L"after-" + std::wstring(kind.begin(), kind.end()));
    EXPECT_EQ(0, next.status);
  }
}

TEST_F(ProtocolTest, HeartbeatConnectionGetsAPushWhenTheTreeChanges) {
  // A successful heartbeat registers the client's connection for pushes.
  CServiceNotify first = Heartbeat();
  ASSERT_EQ(0, first.status);
  ASSERT_TRUE(admin_.Put(kAccount, "/pushed.txt", "x"));
  // The push comes on the heartbeat connection without any new request.
  ProtocolReply push = client_->Receive();
  ASSERT_TRUE(push.has_packet);
  EXPECT_EQ(CMD_NOTIFY_CHANGE_REQ, push.header.command);
  CServiceNotify notify;
  EXPECT_TRUE(notify.ReadFrom(*push.body));
  EXPECT_EQ(kAccount, notify.uin);
  // The used space is 1, the one byte of "x".
  EXPECT_EQ(1u, notify.used_space);
  EXPECT_GT(notify.version, first.version);
  // The pushed version equals the root's version after the Put.
  EXPECT_EQ(List(1).dir_version, notify.version);
  // Another account's changes are not pushed here.
  ASSERT_TRUE(admin_.AddAccount(30003, "pw"));
  ASSERT_TRUE(admin_.Put(30003, "/theirs.txt", "y"));
  // 300 ms is enough to show that no push arrives for another account's change.
  client_->timeout_ms = 300;
  EXPECT_FALSE(client_->Receive().received);
}

TEST_F(ProtocolTest, HeartbeatSliceFollowsTheAdminSetting) {
  // The admin setting changes the interval that later heartbeats announce.
  ASSERT_TRUE(admin_.SetHeartbeatSlice(2));
  EXPECT_EQ(2, Heartbeat().heartbeat_slice_time);
}

TEST_F(ProtocolTest, BadPacketsAreRefusedAndTheServerGoesOn) {
  // 58 bytes is the header size, so this is a header with nothing after it.
  const std::string valid_head_only(58, '\0');
  struct Case {
    const char* what;
    std::string packet;
  };
  std::string lying(58, '\0');
  // Raises the announced length far beyond the 58 bytes sent, so the length check refuses it.
  lying[44] = 0x7f;  // announces far more than is sent
  std::string garbage_body(58, '\0');
  garbage_body[44] = 0;
  // 74 is 58 + 16, the packet's true size, so the length check passes and only deciphering can
  // refuse the 16 filler bytes.
  garbage_body[47] = 74;
  garbage_body += std::string(16, '\xAB');
  const Case cases[] = {
      {"empty body", ""},
      {"short body", "abc"},
      {"header without a body", valid_head_only},
      {"length field lies", lying},
      {"body does not decipher", garbage_body},
  };
  for (const Case& c : cases) {
    ProtocolTestClient raw(server_.port(), kAccount, credential_);
    // Each bad packet is sent under a CMD_CREATE_DIR_REQ request head, and every one must get HTTP
    // 400.
    ASSERT_TRUE(raw.SendRaw(raw.Head(CMD_CREATE_DIR_REQ, c.packet.size()) + c.packet)) << c.what;
    ProtocolReply reply = raw.Receive();
    EXPECT_EQ(400, reply.http_status) << c.what;
  }
  // A command sent on another command's path is refused as well.
  ProtocolTestClient wrong_path(server_.port(), kAccount, credential_);
  // route_as sends the command on the path of another command, which the routing check refuses.
  wrong_path.route_as = CMD_CREATE_DIR_REQ;
  EXPECT_EQ(400, wrong_path.Call(CMD_LOGIN_REQ, nullptr).http_status);
  // A refusal does not keep the connection open, so the client closes it before its next call.
  wrong_path.Close();
  wrong_path.route_as = CMD_LOGIN_REQ;
  EXPECT_EQ(400, wrong_path.Call(CMD_HEART_BEAT_REQ, nullptr).http_status);
  // The server still answers.
  CLogInResult login;
  // After all the refusals, a normal login on the first client still gets a packet with status 0.
  EXPECT_TRUE(client_->Call(CMD_LOGIN_REQ, nullptr, &login).has_packet);
  EXPECT_EQ(0, login.status);
}

}  // namespace protocol_service_test
}  // namespace
}  // namespace devserver
