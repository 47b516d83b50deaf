// The protocol service's command handlers: one per command, each reading its request keys in
// the client's order and writing the reply's keys in the order the client's response class
// reads them.
#include <cstring>
#include <map>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"
#include "network/codec/ProtocolCodes.h"
#include "tools/devserver/ProtocolExchange.h"

namespace devserver {

using namespace DiskNetWork;

namespace {

// The new name carried in a rename's attribute list: the value of the row whose attribute key
// is 1 (as a number or as the text "1"). False when there is none.
bool AttributeName(const CKeyValueU16& kv, uint16_t list_key, std::string* name) {
  const svrlib::KVValue* value = kv.Find(list_key);
  if (!value || value->Type() != svrlib::KV_RESULTSET) return false;
  KVResultSetU16 set;
  uint32_t used = 0;
  if (!set.Unpack(value->Data(), value->Length(), &used)) return false;
  for (size_t i = 0; i < set.RowCount(); ++i) {
    const CKeyValueU16& row = set.Row(i).Values();
    const svrlib::KVValue* attr = row.Find(KEY_ATTR_KEY);
    if (!attr) continue;
    bool is_name = false;
    if (attr->Type() == svrlib::KV_STRING || attr->Type() == svrlib::KV_BUFFER) {
      is_name = attr->AsString() == "1";
    } else {
      is_name = attr->AsInt64() == 1;
    }
    std::string v;
    if (is_name && row.GetString(KEY_ATTR_VALUE, &v)) {
      *name = v;
      return true;
    }
  }
  return false;
}

void AddDirColumns(KVResultSetU16* set) {
  set->AddColumn(KEY_DIR_ID, svrlib::KV_UINT, 4);
  set->AddColumn(KEY_DIR_CTIME, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_DIR_VERSION, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_DIR_SHARED, svrlib::KV_UCHAR, 1);
  set->AddColumn(KEY_DIR_NAME, svrlib::KV_STRING, 0);
}

void AddFileColumns(KVResultSetU16* set) {
  set->AddColumn(KEY_FILE_ID, svrlib::KV_UINT, 4);
  set->AddColumn(KEY_FILE_CTIME, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_FILE_VERSION, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_FILE_MD5_2, svrlib::KV_MD5HASH, 16);
  set->AddColumn(KEY_FILE_SHA1_2, svrlib::KV_SHA1HASH, 20);
  set->AddColumn(KEY_FILE_NAME, svrlib::KV_STRING, 0);
  set->AddColumn(KEY_FILE_SIZE, svrlib::KV_ULLONG, 8);
}

}  // namespace

uint16_t ProtocolService::Exchange::Missing(uint16_t key) {
  log->Line(std::string("request ") + CmdTypeName(command) + " lacks " + KeyName(key) + " or has it mistyped");
  body->Clear();
  body->Base(ERR_OTHER, account);
  return ERR_OTHER;
}

uint16_t ProtocolService::Exchange::Fail(uint16_t status) {
  body->Clear();
  body->Base(status, account);
  return status;
}

uint16_t ProtocolService::Dispatch(const Decoded& d, uint32_t account, ReplyBody* body) {
  using Handler = uint16_t (ProtocolService::*)(Exchange&);
  static const std::map<uint16_t, Handler> kHandlers = {
      {CMD_LOGIN_REQ, &ProtocolService::ServeLogin},
      {CMD_LOGOUT_REQ, &ProtocolService::ServeLogout},
      {CMD_HEART_BEAT_REQ, &ProtocolService::ServeHeartbeat},
      {CMD_GET_CHANGE_LIST_REQ, &ProtocolService::ServeChangeList},
      {CMD_GET_DIR_LIST_REQ, &ProtocolService::ServeDirList},
      {CMD_UPLOAD_REQ, &ProtocolService::ServeUpload},
      {CMD_CONT_UPDLOAD_REQ, &ProtocolService::ServeUpload},
      {CMD_COMMIT_FILE_REQ, &ProtocolService::ServeCommit},
      {CMD_DOWNLOAD_REQ, &ProtocolService::ServeDownload},
      {CMD_DELETE_FILE_REQ, &ProtocolService::ServeDeleteFile},
      {CMD_MODIFY_FILE_REQ, &ProtocolService::ServeRenameFile},
      {CMD_MOVE_FILE_REQ, &ProtocolService::ServeMoveFile},
      {CMD_CREATE_DIR_REQ, &ProtocolService::ServeCreateDir},
      {CMD_DELETE_DIR_REQ, &ProtocolService::ServeDeleteDir},
      {CMD_MODIFY_DIR_REQ, &ProtocolService::ServeRenameDir},
      {CMD_MOVE_DIR_REQ, &ProtocolService::ServeMoveDir},
  };
  Exchange x(d, account, body, log_);
  const auto handler = kHandlers.find(x.command);
  if (handler == kHandlers.end()) {
    log_->Line(std::string("command ") + std::to_string(x.command) + " is not served");
    return x.Fail(ERR_OTHER);
  }
  return (this->*handler->second)(x);
}

uint16_t ProtocolService::ServeLogin(Exchange& x) {
  AccountInfo info;
  if (!store_->GetAccount(x.account, &info)) return x.Fail(ERR_USER_NOT_EXISTS);
  store_->NoteLogin(x.account);
  x.body->Base(0, x.account);
  x.body->U16(KEY_MAX_FULL_PATH_LEN, 260);
  x.body->U16(KEY_MAX_FILE_NAME_LEN, static_cast<uint16_t>(kMaxNameUtf16));
  x.body->U16(KEY_MAX_PATH_DEPTH, 64);
  x.body->U16(KEY_RETRY_TIME_SLICE, 30);
  x.body->U8(KEY_RETRY_TIME_TIME, 3);
  x.body->U8(KEY_OP_RETRY_TIME_SLICE, 5);
  x.body->U8(KEY_OP_RETRY_TIME_TIME, 3);
  x.body->U8(KEY_MAX_PARALL_TASK, 5);
  x.body->U8(KEY_MAX_TASK, 100);
  x.body->U8(KEY_MAX_GETLIST_THREAD, 3);
  x.body->U8(KEY_GETLIST_TIME_SLICE, 5);
  x.body->U32(KEY_UPLOAD_FILE_UNIT, 1024 * 1024);
  x.body->U64(KEY_USER_CREATE_TIME, info.created);
  x.body->U64(KEY_USER_MODIFY_TIME, info.modified);
  x.body->U64(KEY_LAST_LOGIN_TIME, info.last_login);
  x.body->U64(KEY_VERSION, store_->MaxDirVersion(x.account));
  x.body->U32(KEY_ROOT_DIR_ID, kRootId);
  x.body->U32(KEY_INDEX_CNT, info.node_count);
  x.body->U64(KEY_TOTAL_SPACE, info.total_space);
  x.body->U64(KEY_USED_SPACE, info.used_space);
  x.body->U32(KEY_MAX_INDEX, 1000000);
  x.body->U32(KEY_MAX_INDEX_PE_RDIR, 100000);
  x.body->U64(KEY_MAX_FILE_SIZE, kMaxFileSize);
  return 0;
}

uint16_t ProtocolService::ServeLogout(Exchange& x) {
  x.body->Base(0, x.account);
  return 0;
}

uint16_t ProtocolService::ServeHeartbeat(Exchange& x) {
  FillHeartbeat(x.account, 0, x.body);
  return 0;
}

uint16_t ProtocolService::ServeChangeList(Exchange& x) {
  const uint64_t since = x.in.U64(KEY_CLIENT_VERSION);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  std::vector<Node> dirs;
  store_->ChangedDirs(x.account, since, &dirs);
  KVResultSetU16 set;
  set.AddColumn(KEY_DIR_ID, svrlib::KV_UINT, 4);
  set.AddColumn(KEY_DIR_VERSION, svrlib::KV_ULLONG, 8);
  set.AddColumn(KEY_DIR_NAME, svrlib::KV_STRING, 0);
  set.AddColumn(KEY_PARENT_ID, svrlib::KV_UINT, 4);
  for (const Node& n : dirs) {
    CKeyValueU16& row = set.AddRow().Values();
    row.SetU32(KEY_DIR_ID, n.id);
    row.SetU64(KEY_DIR_VERSION, n.version);
    row.SetString(KEY_DIR_NAME, n.id == kRootId ? std::to_string(x.account) : n.name);
    row.SetU32(KEY_PARENT_ID, n.parent);
  }
  x.body->Base(0, x.account);
  x.body->U64(KEY_VERSION, store_->MaxDirVersion(x.account));
  if (!x.body->List(KEY_CHANGE_LIST, set)) return x.Fail(ERR_OTHER);
  return 0;
}

uint16_t ProtocolService::ServeDirList(Exchange& x) {
  const uint32_t dir = x.in.U32(KEY_DIR_ID);
  x.in.U8(KEY_GET_LIST_TYPE);
  x.in.Text(KEY_DIR_NAME);
  x.in.U64(KEY_DIR_VERSION);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  Node self;
  std::vector<Node> dirs, files;
  const uint16_t status = store_->ListDir(x.account, dir, &self, &dirs, &files);
  if (status) return x.Fail(status);
  KVResultSetU16 dir_set, file_set;
  AddDirColumns(&dir_set);
  AddFileColumns(&file_set);
  for (const Node& n : dirs) {
    CKeyValueU16& row = dir_set.AddRow().Values();
    row.SetU32(KEY_DIR_ID, n.id);
    row.SetU64(KEY_DIR_CTIME, n.ctime);
    row.SetU64(KEY_DIR_VERSION, n.version);
    row.SetU8(KEY_DIR_SHARED, 0);
    row.SetString(KEY_DIR_NAME, n.name);
  }
  for (const Node& n : files) {
    CKeyValueU16& row = file_set.AddRow().Values();
    row.SetU32(KEY_FILE_ID, n.id);
    row.SetU64(KEY_FILE_CTIME, n.ctime);
    row.SetU64(KEY_FILE_VERSION, n.version);
    uint8_t md5[16], sha1[20];
    std::memcpy(md5, n.md5.data(), 16);
    std::memcpy(sha1, n.sha1.data(), 20);
    row.SetMd5(KEY_FILE_MD5_2, md5);
    row.SetSha1(KEY_FILE_SHA1_2, sha1);
    row.SetString(KEY_FILE_NAME, n.name);
    row.SetU64(KEY_FILE_SIZE, n.size);
  }
  x.body->Base(0, x.account);
  x.body->U64(KEY_DIR_VERSION, self.version);
  if (!x.body->List(KEY_DIR_DIR_LIST, dir_set) || !x.body->List(KEY_DIR_FILE_LIST, file_set)) return x.Fail(ERR_OTHER);
  return 0;
}

uint16_t ProtocolService::ServeUpload(Exchange& x) {
  UploadAsk ask;
  ask.parent = x.in.U32(KEY_PARENT_ID);
  ask.file_id = x.in.U32(KEY_FILE_ID);
  if (x.command == CMD_UPLOAD_REQ) {
    ask.file_version = x.in.U64(KEY_FILE_VERSION);
    ask.md5 = x.in.Md5Value(KEY_FILE_MD5_2);
    ask.sha1 = x.in.Sha1Value(KEY_FILE_SHA1_2);
    ask.size = x.in.U64(KEY_FILE_SIZE);
    ask.name = x.in.Text(KEY_FILE_NAME);
  } else {
    ask.sha1 = x.in.Sha1Value(KEY_FILE_SHA1_2);
    ask.dov = x.in.Text(KEY_FILE_DOV_KEY);
    ask.name = x.in.Text(KEY_FILE_NAME);
    ask.size = x.in.U64(KEY_FILE_SIZE);
    ask.file_version = x.in.U64(KEY_FILE_VERSION);
    // The continue request carries no MD5: take the stored one when the file is known.
    Node known;
    if (ask.file_id && store_->GetNode(x.account, ask.file_id, &known)) ask.md5 = known.md5;
  }
  if (!x.in.ok()) return x.Missing(x.in.missing());
  UploadGrant grant;
  const uint16_t status = x.command == CMD_UPLOAD_REQ ? store_->BeginUpload(x.account, ask, &grant)
                                                     : store_->ContinueUpload(x.account, ask, &grant);
  if (status != 0 && status != ERR_CONT_UPLOAD_COMPELET && status != 33) return x.Fail(status);
  x.body->Base(status, x.account);
  const std::vector<uint8_t>& key = grant.upload_key;
  if (x.command == CMD_UPLOAD_REQ) {
    x.body->U32(KEY_FILE_ID, grant.file_id);
    x.body->Text(KEY_FILE_DOV_KEY, grant.dov);
    x.body->U64(KEY_FILE_CTIME, grant.ctime);
  }
  x.body->Bytes(KEY_UPLOAD_KEY, key);
  x.body->U16(KEY_UPLOAD_SERVER_PORT, content_port_);
  x.body->Text(KEY_UPLOAD_SERVER_ADDR, content_host_);
  return status;
}

uint16_t ProtocolService::ServeCommit(Exchange& x) {
  ChangeResult r;
  CommitAsk ask;
  ask.parent = x.in.U32(KEY_PARENT_ID);
  ask.file_id = x.in.U32(KEY_FILE_ID);
  ask.file_version = x.in.U64(KEY_FILE_VERSION);
  ask.name = x.in.Text(KEY_FILE_NAME);
  ask.parent_version = x.in.U64(KEY_PAR_DIR_VERSION);
  ask.md5 = x.in.Md5Value(KEY_FILE_MD5_2);
  ask.sha1 = x.in.Sha1Value(KEY_FILE_SHA1_2);
  x.in.U8(KEY_COMMIT_TYPE);
  ask.size = x.in.U64(KEY_FILE_SIZE);
  ask.dov = x.in.Text(KEY_FILE_DOV_KEY);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->Commit(x.account, ask, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  x.body->U32(KEY_FILE_ID, r.id);
  x.body->U64(KEY_FILE_VERSION, r.version);
  return 0;
}

uint16_t ProtocolService::ServeDownload(Exchange& x) {
  const uint32_t file = x.in.U32(KEY_FILE_ID);
  x.in.Text(KEY_FILE_NAME);
  x.in.U64(KEY_PAR_DIR_VERSION);
  x.in.U32(KEY_PARENT_ID);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  DownloadGrant grant;
  const uint16_t status = store_->IssueDownload(x.account, file, &grant);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->Bytes(KEY_DOWNLOAD_URL, grant.key);
  x.body->Text(KEY_DOWNLOAD_SERVER_ADDR, content_host_ + ":" + std::to_string(content_port_));
  x.body->U16(KEY_DWONLOAD_SERVER_PORT, content_port_);
  x.body->Text(KEY_FILE_DOV_KEY, grant.dov);
  x.body->U64(KEY_PAR_DIR_VERSION, grant.parent_version);
  x.body->Text(KEY_DOWNLOAD_COOKIE, grant.cookie);
  x.body->Text(KEY_DOWNLOAD_COOKIE_NAME, "dovcookie");
  x.body->U64(KEY_FILE_VERSION, grant.file_version);
  return 0;
}

uint16_t ProtocolService::ServeDeleteFile(Exchange& x) {
  ChangeResult r;
  const uint32_t file = x.in.U32(KEY_FILE_ID);
  const uint32_t parent = x.in.U32(KEY_PARENT_ID);
  const uint64_t pv = x.in.U64(KEY_PAR_DIR_VERSION);
  const std::string name = x.in.Text(KEY_FILE_NAME);
  const uint64_t fv = x.in.U64(KEY_FILE_VERSION);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->DeleteFileEntry(x.account, file, parent, pv, name, fv, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  return 0;
}

uint16_t ProtocolService::ServeRenameFile(Exchange& x) {
  ChangeResult r;
  const uint32_t parent = x.in.U32(KEY_PARENT_ID);
  const uint64_t pv = x.in.U64(KEY_PAR_DIR_VERSION);
  const std::string old_name = x.in.Text(KEY_FILE_NAME);
  const uint32_t file = x.in.U32(KEY_FILE_ID);
  const uint64_t fv = x.in.U64(KEY_FILE_VERSION);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  std::string new_name;
  if (!AttributeName(x.request.body, KEY_FILE_ATTRS, &new_name)) return x.Missing(KEY_FILE_ATTRS);
  const uint16_t status = store_->RenameFile(x.account, file, parent, pv, old_name, fv, new_name, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  x.body->U64(KEY_FILE_VERSION, r.version);
  return 0;
}

uint16_t ProtocolService::ServeMoveFile(Exchange& x) {
  ChangeResult r;
  const uint32_t src = x.in.U32(KEY_SRC_PAR_DIR_ID);
  const uint32_t file = x.in.U32(KEY_FILE_ID);
  const uint64_t fv = x.in.U64(KEY_FILE_VERSION);
  const uint32_t dst = x.in.U32(KEY_DST_PAR_DIR_ID);
  const uint64_t dv = x.in.U64(KEY_DST_PAR_DIR_VERSION);
  const uint64_t sv = x.in.U64(KEY_SRC_PAR_DIR_VERSION);
  const std::string name = x.in.Text(KEY_FILE_NAME);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->MoveFileEntry(x.account, file, src, sv, dst, dv, fv, name, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U64(KEY_SRC_PAR_DIR_VERSION, r.parent_version);
  x.body->U64(KEY_DST_PAR_DIR_VERSION, r.dst_parent_version);
  x.body->U64(KEY_FILE_VERSION, r.version);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U8(KEY_DST_DIR_NEED_UPDATE, r.dst_need_update ? 1 : 0);
  return 0;
}

uint16_t ProtocolService::ServeCreateDir(Exchange& x) {
  ChangeResult r;
  const uint32_t parent = x.in.U32(KEY_PARENT_ID);
  const uint64_t pv = x.in.U64(KEY_PAR_DIR_VERSION);
  const std::string name = x.in.Text(KEY_DIR_NAME);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->CreateDir(x.account, parent, pv, name, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  x.body->U32(KEY_DIR_ID, r.id);
  x.body->U64(KEY_DIR_CTIME, r.ctime);
  x.body->U64(KEY_DIR_VERSION, r.version);
  return 0;
}

uint16_t ProtocolService::ServeDeleteDir(Exchange& x) {
  ChangeResult r;
  const uint32_t dir = x.in.U32(KEY_DIR_ID);
  const uint32_t parent = x.in.U32(KEY_PARENT_ID);
  const uint64_t pv = x.in.U64(KEY_PAR_DIR_VERSION);
  const std::string name = x.in.Text(KEY_DIR_NAME);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->DeleteDir(x.account, dir, parent, pv, name, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  x.body->U64(KEY_SPACE_FREED, r.space_freed);
  x.body->U32(KEY_DEL_FILEDIR_NUM, r.removed);
  return 0;
}

uint16_t ProtocolService::ServeRenameDir(Exchange& x) {
  ChangeResult r;
  const uint32_t parent = x.in.U32(KEY_PARENT_ID);
  const uint64_t pv = x.in.U64(KEY_PAR_DIR_VERSION);
  const std::string name = x.in.Text(KEY_DIR_NAME);
  const uint32_t dir = x.in.U32(KEY_DIR_ID);
  const uint64_t dv = x.in.U64(KEY_DIR_VERSION);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->RenameDir(x.account, dir, parent, pv, dv, name, &r);
  if (status) return x.Fail(status);
  x.body->Base(0, x.account);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
  x.body->U64(KEY_DIR_VERSION, r.version);
  x.body->U8(KEY_DIR_NEED_UPDATE, r.dir_need_update ? 1 : 0);
  return 0;
}

uint16_t ProtocolService::ServeMoveDir(Exchange& x) {
  ChangeResult r;
  const uint32_t dir = x.in.U32(KEY_DIR_ID);
  const uint32_t src = x.in.U32(KEY_SRC_PAR_DIR_ID);
  const uint64_t sv = x.in.U64(KEY_SRC_PAR_DIR_VERSION);
  const uint64_t dv = x.in.U64(KEY_DST_PAR_DIR_VERSION);
  const uint32_t dst = x.in.U32(KEY_DST_PAR_DIR_ID);
  const uint64_t dirv = x.in.U64(KEY_DIR_VERSION);
  const std::string name = x.in.Text(KEY_DIR_NAME);
  if (!x.in.ok()) return x.Missing(x.in.missing());
  const uint16_t status = store_->MoveDir(x.account, dir, src, sv, dst, dv, dirv, name, &r);
  if (status) return x.Fail(status);
  // This reply's class reads the status first and the x.account number last.
  x.body->U16(KEY_STATUS, 0);
  x.body->U64(KEY_SRC_PAR_DIR_VERSION, r.parent_version);
  x.body->U64(KEY_DST_PAR_DIR_VERSION, r.dst_parent_version);
  x.body->U64(KEY_DIR_VERSION, r.version);
  x.body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
  x.body->U8(KEY_DST_DIR_NEED_UPDATE, r.dst_need_update ? 1 : 0);
  x.body->U32(KEY_UIN, x.account);
  return 0;
}

}  // namespace devserver
