/*
 * Fills response objects from reply bodies. Every ReadFrom is a single && chain, so the chain's
 * order is the lookup order and the first miss ends it. Each lookup passes through Note, which
 * sets a presence bit per key and keeps the first missing key for Has and missing_key.
 * ReadCredential and ReadEntryList are the only places that mark a response malformed.
 * ReadEntryList turns ResultSet rows into CFileResultSet entries through ReadRow and ReadName, and
 * sets aside names that fail the UTF-8 or IsValidServerName test.
 */
#include "network/codec/ResponseMessages.h"

#include <cstring>

#include "network/codec/NameValidator.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/ProtocolText.h"

namespace DiskNetWork {

namespace {

// Passed as int to ReadRow, where any value other than the two directory kinds is read as a file
// row.
enum ListKind { kChangeList, kDirList, kFileList };

const uint32_t kRootDirectoryId = 1;

// A row's name. `utf8` says whether its bytes were UTF-8; when they were not, the name holds
// them decoded with replacement characters, which is not the server's name.
bool ReadName(const CKeyValueBody& row, unsigned short key, CFileResultSet* e, bool* utf8) {
  std::string bytes;
  if (!GetReqValue(row, key, bytes)) return false;
  *utf8 = IsWellFormedUtf8(bytes);
  // The name is decoded regardless of the flag, so a row that is later refused still carries a
  // name for the refused list.
  e->name = CMbcsconv::Utf8ToWide(bytes);
  return true;
}

// One row into an entry, its keys in their fixed order. False at the first missing key.
bool ReadRow(const CKeyValueBody& row, int kind, CFileResultSet* e, bool* utf8) {
  switch (kind) {
    case kChangeList:
      // Change-list rows hold id, version, name and parent id only; ctime, hashes, size and shared
      // stay at their zero defaults.
      e->is_dir = true;
      return GetReqValue(row, KEY_DIR_ID, e->id) && GetReqValue(row, KEY_DIR_VERSION, e->version) &&
             ReadName(row, KEY_DIR_NAME, e, utf8) && GetReqValue(row, KEY_PARENT_ID, e->parent_id);
    case kDirList:
      e->is_dir = true;
      // Directory-listing rows add ctime and the shared flag but no parent id, so parent_id stays
      // 0.
      return GetReqValue(row, KEY_DIR_ID, e->id) && GetReqValue(row, KEY_DIR_CTIME, e->ctime) &&
             GetReqValue(row, KEY_DIR_VERSION, e->version) && GetReqValue(row, KEY_DIR_SHARED, e->shared) &&
             ReadName(row, KEY_DIR_NAME, e, utf8);
    default:
      e->is_dir = false;
      // The name is read before the size, so a row missing only the size has its name set when it
      // fails.
      return GetReqValue(row, KEY_FILE_ID, e->id) && GetReqValue(row, KEY_FILE_CTIME, e->ctime) &&
             GetReqValue(row, KEY_FILE_VERSION, e->version) && GetReqValue(row, KEY_FILE_MD5_2, e->md5) &&
             GetReqValue(row, KEY_FILE_SHA1_2, e->sha1) && ReadName(row, KEY_FILE_NAME, e, utf8) &&
             GetReqValue(row, KEY_FILE_SIZE, e->size);
  }
}

}  // namespace

bool CommResult::ReadFrom(const CKeyValueBody& body) {
  return Read(body, KEY_STATUS, status) && Read(body, KEY_UIN, uin);
}

bool CommResult::Note(unsigned short key, bool found) {
  if (found) {
    // Keys of 128 or more are reported as found but never recorded, so Has returns false for them.
    if (key < present_.size()) present_.set(key);
  } else if (missing_key_ == 0) {
    // Only the first miss is kept. If KEY_STATUS is found and KEY_UIN is not, missing_key_ becomes
    // KEY_UIN, and later misses cannot replace it.
    missing_key_ = key;
  }
  return found;
}

bool CommResult::ReadCredential(const CKeyValueBody& body, unsigned short key, uint8_t (&out)[kCredentialCapacity],
                                uint32_t* length) {
  const uint8_t* data = nullptr;
  uint32_t n = 0;
  // An absent key is recorded only as missing, not malformed, and out and *length keep their
  // earlier values.
  if (!Note(key, body.GetBytes(key, &data, &n))) return false;
  // A 513-byte value fails here, leaving both out and *length unchanged.
  if (n > kCredentialCapacity) {
    MarkMalformed();  // refused, never stored cut or with the wire length
    return false;
  }
  // With zero bytes, data may still be the nullptr it started as, so memcpy is skipped and only
  // the length becomes 0.
  if (n > 0) memcpy(out, data, n);
  *length = n;
  return true;
}

bool CommResult::ReadEntryList(const CKeyValueBody& body, unsigned short key, int list_kind,
                               std::vector<CFileResultSet>* entries, uint32_t* refused_names,
                               std::vector<CFileResultSet>* refused) {
  const svrlib::KVValue* value = body.Find(key);
  // A value of another type counts as absent rather than malformed, so Has stays false and
  // missing_key can name this key.
  if (!Note(key, value != nullptr && value->Type() == svrlib::KV_RESULTSET)) return false;
  svrlib::KVResultSet<unsigned short> list;
  const bool parsed = GetReqValue(body, key, list);
  // The rows that parsed are used even when a later one did not: what was read is kept.
  for (size_t i = 0; i < list.RowCount(); ++i) {
    CFileResultSet entry;
    bool utf8 = false;
    // The key check runs before the name filter, so a row with a bad name and a missing key ends
    // the list instead of being refused.
    if (!ReadRow(list.Row(i).Values(), list_kind, &entry, &utf8)) {
      // A row without its keys cannot be told from a row the server never sent.
      MarkMalformed();
      return false;
    }
    // The root directory's entry takes the account's name later and never becomes a component.
    const bool root_of_change_list = list_kind == kChangeList && entry.id == kRootDirectoryId;
    // The exemption holds only for the change list, and a directory-listing row with id 1 is still
    // checked. A change-list row with id 1 and a non-UTF-8 name goes into entries. Any other row
    // with that name is counted and copied into refused.
    if (!root_of_change_list && (!utf8 || !IsValidServerName(entry.name))) {
      ++*refused_names;
      refused->push_back(entry);
      continue;
    }
    entries->push_back(entry);
  }
  // Every row the parser produced has already been used, yet a failed parse still makes the
  // response malformed and false.
  if (!parsed) MarkMalformed();
  return parsed;
}

bool CommResp::ReadFrom(const CKeyValueBody& body) {
  return CommResult::ReadFrom(body) && Read(body, KEY_SRC_DIR_NEED_UPDATE, src_dir_need_update) &&
         Read(body, KEY_PAR_DIR_VERSION, par_dir_version);
}

bool CLogInResult::ReadFrom(const CKeyValueBody& body) {
  // KEY_UIN and KEY_STATUS are looked up again right after the base read them. The base would
  // already have stopped the chain if either were absent.
  return CommResult::ReadFrom(body) && Read(body, KEY_UIN, uin) && Read(body, KEY_STATUS, status) &&
         Read(body, KEY_MAX_FULL_PATH_LEN, max_full_path_len) &&
         Read(body, KEY_MAX_FILE_NAME_LEN, max_file_name_len) &&
         Read(body, KEY_MAX_PATH_DEPTH, max_path_depth) &&
         Read(body, KEY_RETRY_TIME_SLICE, retry_time_slice) &&
         Read(body, KEY_RETRY_TIME_TIME, retry_time_time) &&
         Read(body, KEY_OP_RETRY_TIME_SLICE, op_retry_time_slice) &&
         Read(body, KEY_OP_RETRY_TIME_TIME, op_retry_time_time) &&
         Read(body, KEY_MAX_PARALL_TASK, max_parall_task) && Read(body, KEY_MAX_TASK, max_task) &&
         Read(body, KEY_MAX_GETLIST_THREAD, max_getlist_thread) &&
         Read(body, KEY_GETLIST_TIME_SLICE, getlist_time_slice) &&
         Read(body, KEY_UPLOAD_FILE_UNIT, upload_file_unit) &&
         Read(body, KEY_USER_CREATE_TIME, user_create_time) &&
         Read(body, KEY_USER_MODIFY_TIME, user_modify_time) &&
         Read(body, KEY_LAST_LOGIN_TIME, last_login_time) && Read(body, KEY_VERSION, version) &&
         Read(body, KEY_ROOT_DIR_ID, root_dir_id) && Read(body, KEY_INDEX_CNT, index_cnt) &&
         Read(body, KEY_TOTAL_SPACE, total_space) && Read(body, KEY_USED_SPACE, used_space) &&
         Read(body, KEY_MAX_INDEX, max_index) && Read(body, KEY_MAX_INDEX_PE_RDIR, max_index_per_dir) &&
         Read(body, KEY_MAX_FILE_SIZE, max_file_size);
}

bool CUpLoadResult::ReadFrom(const CKeyValueBody& body) {
  // upload_key goes through ReadCredential, so an oversized key marks the response malformed and
  // ends the chain before the port and address.
  return CommResult::ReadFrom(body) && Read(body, KEY_FILE_ID, file_id) &&
         Read(body, KEY_FILE_DOV_KEY, dov_key) && Read(body, KEY_FILE_CTIME, file_ctime) &&
         ReadCredential(body, KEY_UPLOAD_KEY, upload_key, &upload_key_length) &&
         Read(body, KEY_UPLOAD_SERVER_PORT, upload_server_port) &&
         Read(body, KEY_UPLOAD_SERVER_ADDR, upload_server_addr);
}

bool CContUpLoadResp::ReadFrom(const CKeyValueBody& body) {
  return CommResult::ReadFrom(body) && ReadCredential(body, KEY_UPLOAD_KEY, upload_key, &upload_key_length) &&
         Read(body, KEY_UPLOAD_SERVER_PORT, upload_server_port) &&
         Read(body, KEY_UPLOAD_SERVER_ADDR, upload_server_addr);
}

bool CUpLoadCommitResp::ReadFrom(const CKeyValueBody& body) {
  return CommResp::ReadFrom(body) && Read(body, KEY_FILE_ID, file_id) &&
         Read(body, KEY_FILE_VERSION, file_version);
}

bool CRenameFileResp::ReadFrom(const CKeyValueBody& body) {
  return CommResp::ReadFrom(body) && Read(body, KEY_FILE_VERSION, file_version);
}

bool CMoveFileResp::ReadFrom(const CKeyValueBody& body) {
  return CommResult::ReadFrom(body) && Read(body, KEY_SRC_PAR_DIR_VERSION, src_par_dir_version) &&
         Read(body, KEY_DST_PAR_DIR_VERSION, dst_par_dir_version) &&
         Read(body, KEY_FILE_VERSION, file_version) &&
         Read(body, KEY_SRC_DIR_NEED_UPDATE, src_dir_need_update) &&
         Read(body, KEY_DST_DIR_NEED_UPDATE, dst_dir_need_update);
}

bool CCreateDirResp::ReadFrom(const CKeyValueBody& body) {
  return CommResp::ReadFrom(body) && Read(body, KEY_DIR_ID, dir_id) &&
         Read(body, KEY_DIR_CTIME, dir_ctime) && Read(body, KEY_DIR_VERSION, dir_version);
}

bool CDeleteDirResp::ReadFrom(const CKeyValueBody& body) {
  return CommResp::ReadFrom(body) && Read(body, KEY_SPACE_FREED, space_freed) &&
         Read(body, KEY_DEL_FILEDIR_NUM, del_filedir_num);
}

bool CRenameDirResp::ReadFrom(const CKeyValueBody& body) {
  return CommResp::ReadFrom(body) && Read(body, KEY_PAR_DIR_VERSION, par_dir_version) &&
         Read(body, KEY_SRC_DIR_NEED_UPDATE, src_dir_need_update) &&
         Read(body, KEY_DIR_VERSION, dir_version) && Read(body, KEY_DIR_NEED_UPDATE, dir_need_update);
}

bool CMoveDirResp::ReadFrom(const CKeyValueBody& body) {
  // The base is not called: status is read first and uin last. A reply lacking only uin therefore
  // fills every other field, and missing_key reports KEY_UIN.
  return Read(body, KEY_STATUS, status) && Read(body, KEY_SRC_PAR_DIR_VERSION, src_par_dir_version) &&
         Read(body, KEY_DST_PAR_DIR_VERSION, dst_par_dir_version) &&
         Read(body, KEY_DIR_VERSION, dir_version) &&
         Read(body, KEY_SRC_DIR_NEED_UPDATE, src_dir_need_update) &&
         Read(body, KEY_DST_DIR_NEED_UPDATE, dst_dir_need_update) && Read(body, KEY_UIN, uin);
}

bool CDownLoadResp::ReadFrom(const CKeyValueBody& body) {
  // The download URL is capped at kCredentialCapacity bytes, and a longer one marks the response
  // malformed.
  return CommResult::ReadFrom(body) && ReadCredential(body, KEY_DOWNLOAD_URL, download_url, &download_url_length) &&
         Read(body, KEY_DOWNLOAD_SERVER_ADDR, download_server_addr) &&
         Read(body, KEY_DWONLOAD_SERVER_PORT, download_server_port) &&
         Read(body, KEY_FILE_DOV_KEY, dov_key) && Read(body, KEY_PAR_DIR_VERSION, par_dir_version) &&
         Read(body, KEY_DOWNLOAD_COOKIE, download_cookie) &&
         Read(body, KEY_DOWNLOAD_COOKIE_NAME, download_cookie_name) &&
         Read(body, KEY_FILE_VERSION, file_version);
}

// This is true only when ReadFrom reached the list key and found a ResultSet. A failed status, uin
// or version read leaves it false.
bool CGetChangeListResp::HasList() const { return Has(KEY_CHANGE_LIST); }

bool CGetListResp::HasLists() const { return Has(KEY_DIR_DIR_LIST) && Has(KEY_DIR_FILE_LIST); }

bool CGetChangeListResp::ReadFrom(const CKeyValueBody& body) {
  return CommResult::ReadFrom(body) && Read(body, KEY_VERSION, version) &&
         ReadEntryList(body, KEY_CHANGE_LIST, kChangeList, &entries, &refused_names, &refused);
}

bool CGetListResp::ReadFrom(const CKeyValueBody& body) {
  // Both lists append to the same entries vector. If the directory list fails, the file list is
  // never looked up and HasLists stays false.
  return CommResult::ReadFrom(body) && Read(body, KEY_DIR_VERSION, dir_version) &&
         ReadEntryList(body, KEY_DIR_DIR_LIST, kDirList, &entries, &refused_names, &refused) &&
         ReadEntryList(body, KEY_DIR_FILE_LIST, kFileList, &entries, &refused_names, &refused);
}

bool CServiceNotify::ReadFrom(const CKeyValueBody& body) {
  return CommResult::ReadFrom(body) && Read(body, KEY_USED_SPACE, used_space) &&
         Read(body, KEY_VERSION, version) &&
         Read(body, KEY_HEARTBEAT_SLICE_TIME, heartbeat_slice_time);
}

}  // namespace DiskNetWork
