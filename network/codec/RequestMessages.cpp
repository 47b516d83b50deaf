/*
 * Writes each request type into a CKeyValueBody, one SetReqValue call per field in the class's
 * fixed key order. Rename requests also attach an attribute list built as a ResultSet by
 * WriteAttributes. Only the text fields and the attribute list decide the return value. The other
 * fields are still written after a text fails, so the body keeps its whole key sequence.
 */
#include "network/codec/RequestMessages.h"

#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {

const wchar_t kAttrNewName[] = L"1";

namespace {

// The attribute list: a ResultSet of {KEY_ATTR_KEY text, KEY_ATTR_VALUE text} rows; empty when
// the request carries no attribute.
bool WriteAttributes(CKeyValueBody& body, unsigned short key, const std::vector<RenameAttribute>& attributes) {
  // Both columns are declared before any row is added, so every AddRow has a KEY_ATTR_KEY and a
  // KEY_ATTR_VALUE cell to fill.
  svrlib::KVResultSet<unsigned short> list;
  list.AddColumn(KEY_ATTR_KEY, svrlib::KV_STRING);
  list.AddColumn(KEY_ATTR_VALUE, svrlib::KV_STRING);
  for (const RenameAttribute& attribute : attributes) {
    CKeyValueBody& row = list.AddRow().Values();
    // A failed row returns before the list reaches the body, so the body then holds no attribute
    // key at all rather than a partial list.
    if (!SetReqValue(row, KEY_ATTR_KEY, attribute.key) || !SetReqValue(row, KEY_ATTR_VALUE, attribute.value)) {
      return false;
    }
  }
  return SetReqValue(body, key, list);
}

}  // namespace

// There is nothing to write, so success is unconditional.
bool CNULLReq::WriteTo(CKeyValueBody&) const { return true; }

bool CVersionReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_CLIENT_VERSION, client_version);
  return true;
}

bool CDownLoadReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_FILE_ID, file_id);
  // The name's result is saved while the following numeric fields are still written, so the key
  // order stays complete even when the name does not convert.
  const bool ok = SetReqValue(body, KEY_FILE_NAME, file_name);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  return ok;
}

bool CCreateDirReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  return SetReqValue(body, KEY_DIR_NAME, dir_name);
}

bool CDeleteDirReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_DIR_ID, dir_id);
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  return SetReqValue(body, KEY_DIR_NAME, dir_name);
}

bool CGetListReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_DIR_ID, dir_id);
  SetReqValue(body, KEY_GET_LIST_TYPE, list_type);
  const bool ok = SetReqValue(body, KEY_DIR_NAME, dir_name);
  SetReqValue(body, KEY_DIR_VERSION, dir_version);
  return ok;
}

bool CUpLoadReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  SetReqValue(body, KEY_FILE_MD5_2, md5);
  SetReqValue(body, KEY_FILE_SHA1_2, sha1);
  SetReqValue(body, KEY_FILE_SIZE, file_size);
  return SetReqValue(body, KEY_FILE_NAME, file_name);
}

bool CUpLoadContReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_FILE_SHA1_2, sha1);
  bool ok = SetReqValue(body, KEY_FILE_DOV_KEY, dov_key);
  // The call sits left of && so file_name is written even after dov_key failed. With ok first,
  // short-circuiting would skip the name and drop a key from the body. For example, if dov_key
  // fails, ok is false, the name is still set, and ok stays false.
  ok = SetReqValue(body, KEY_FILE_NAME, file_name) && ok;
  SetReqValue(body, KEY_FILE_SIZE, file_size);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  return ok;
}

bool CUpLoadCommitReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  bool ok = SetReqValue(body, KEY_FILE_NAME, file_name);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  SetReqValue(body, KEY_FILE_MD5_2, md5);
  SetReqValue(body, KEY_FILE_SHA1_2, sha1);
  SetReqValue(body, KEY_COMMIT_TYPE, commit_type);
  SetReqValue(body, KEY_FILE_SIZE, file_size);
  // This uses the same ordering: dov_key is written even after a failed file_name, and ok holds
  // only when both texts were stored.
  ok = SetReqValue(body, KEY_FILE_DOV_KEY, dov_key) && ok;
  return ok;
}

bool CDeleteFileReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  const bool ok = SetReqValue(body, KEY_FILE_NAME, file_name);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  return ok;
}

void CRenameFileReq::SetNewName(const std::wstring& new_name) {
  // assign(1, …) discards any earlier attributes, so calling this twice leaves only the last name.
  attributes.assign(1, RenameAttribute{kAttrNewName, new_name});
}

bool CRenameFileReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  const bool ok = SetReqValue(body, KEY_FILE_NAME, file_name);
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  // WriteAttributes runs before ok is tested, so the list is written even when the old name
  // failed. The request succeeds only if both succeeded.
  return WriteAttributes(body, KEY_FILE_ATTRS, attributes) && ok;
}

bool CMoveFileReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_SRC_PAR_DIR_ID, src_par_dir_id);
  SetReqValue(body, KEY_FILE_ID, file_id);
  SetReqValue(body, KEY_FILE_VERSION, file_version);
  SetReqValue(body, KEY_DST_PAR_DIR_ID, dst_par_dir_id);
  SetReqValue(body, KEY_DST_PAR_DIR_VERSION, dst_par_dir_version);
  SetReqValue(body, KEY_SRC_PAR_DIR_VERSION, src_par_dir_version);
  return SetReqValue(body, KEY_FILE_NAME, file_name);
}

bool CRenameDirReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_PARENT_ID, parent_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  const bool ok = SetReqValue(body, KEY_DIR_NAME, dir_name);
  SetReqValue(body, KEY_DIR_ID, dir_id);
  SetReqValue(body, KEY_DIR_VERSION, dir_version);
  // This mirrors the file rename, with the list under KEY_DIR_ATTRS, written whether or not
  // dir_name converted.
  return WriteAttributes(body, KEY_DIR_ATTRS, attributes) && ok;
}

bool CMoveDirReq::WriteTo(CKeyValueBody& body) const {
  SetReqValue(body, KEY_DIR_ID, dir_id);
  SetReqValue(body, KEY_PAR_DIR_VERSION, par_dir_version);
  SetReqValue(body, KEY_SRC_PAR_DIR_ID, src_par_dir_id);
  SetReqValue(body, KEY_SRC_PAR_DIR_VERSION, src_par_dir_version);
  SetReqValue(body, KEY_DST_PAR_DIR_VERSION, dst_par_dir_version);
  SetReqValue(body, KEY_DST_PAR_DIR_ID, dst_par_dir_id);
  SetReqValue(body, KEY_DIR_VERSION, dir_version);
  return SetReqValue(body, KEY_DIR_NAME, dir_name);
}

}  // namespace DiskNetWork
