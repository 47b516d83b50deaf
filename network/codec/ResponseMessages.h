// Response messages of the storage protocol: each reads its fields from a reply body in a fixed
// order and stops at the first key that is missing or of another type. Fields read before that
// keep their new values, later ones keep what they held, and the response says which keys it
// found (Has) and which one it lacked first (missing_key), so a caller can tell a complete reply
// from a short one. Values that are present but unusable (a credential longer than its array, a
// list that does not parse or whose row lacks a key) mark the response malformed, which the
// protocol client reports as NET_PACKET_DESERIALIZE_ERROR. Names from the server must be
// well-formed UTF-8 and pass IsValidServerName before they are kept (rows with a refused name are
// skipped, counted and named); the change list's root directory (id 1) is exempt, its name is
// replaced by the account's.
// A response is filled on the caller's thread.
#ifndef NETWORK_RESPONSEMESSAGES_H_
#define NETWORK_RESPONSEMESSAGES_H_

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "network/codec/KeyValueAccess.h"

namespace DiskNetWork {

// One entry of a listing or a change list (the FileResultRecord of the sync engine).
class CFileResultSet {
 public:
  uint32_t id = 0;
  uint32_t parent_id = 0;
  uint64_t version = 0;
  uint64_t parent_dir_version = 0;
  uint64_t ctime = 0;
  uint8_t md5[16] = {};
  uint8_t sha1[20] = {};
  uint64_t size = 0;
  uint8_t shared = 0;
  std::wstring name;
  bool is_dir = false;
};

// Capacity of the credential arrays of the upload and download replies.
const uint32_t kCredentialCapacity = 512;

class CommResult {
 public:
  virtual ~CommResult() {}
  // True when every key was found. Reads KEY_STATUS, then KEY_UIN.
  virtual bool ReadFrom(const CKeyValueBody& body);
  // True when a value was present but refused.
  bool IsMalformed() const { return malformed_; }
  // Whether the reply carried `key` with a usable type (only keys this response reads count).
  bool Has(unsigned short key) const { return key < present_.size() && present_.test(key); }
  // The first key this response looked for and did not find; 0 when it found every key.
  unsigned short missing_key() const { return missing_key_; }

  uint32_t uin = 0;
  uint16_t status = 0;

 protected:
  // Reads one key into `field`, noting whether it was there.
  template <class T>
  bool Read(const CKeyValueBody& body, unsigned short key, T& field) {
    return Note(key, GetReqValue(body, key, field));
  }
  // Records the outcome of looking for `key`; returns `found`.
  bool Note(unsigned short key, bool found);
  // Reads a byte value of at most kCredentialCapacity bytes, a string's terminating zero left
  // out (the server may type it either way); a longer one is refused.
  bool ReadCredential(const CKeyValueBody& body, unsigned short key, uint8_t (&out)[kCredentialCapacity],
                      uint32_t* length);
  // Reads a list into `entries` (appending); rows with a refused name are skipped, counted and
  // added to `refused` (the name decoded as far as it goes). A row that lacks one of its keys
  // ends the list and marks the response malformed; the rows before it stay.
  bool ReadEntryList(const CKeyValueBody& body, unsigned short key, int list_kind, std::vector<CFileResultSet>* entries,
                     uint32_t* refused_names, std::vector<CFileResultSet>* refused);
  void MarkMalformed() { malformed_ = true; }

 private:
  bool malformed_ = false;
  std::bitset<128> present_;  // the protocol's keys are 17..106
  unsigned short missing_key_ = 0;
};

// Reads the base, then KEY_SRC_DIR_NEED_UPDATE and KEY_PAR_DIR_VERSION. Delete file (142).
class CommResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint8_t src_dir_need_update = 0;
  uint64_t par_dir_version = 0;
};

// Login (128).
class CLogInResult : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint16_t max_full_path_len = 0;
  uint16_t max_file_name_len = 0;
  uint16_t max_path_depth = 0;
  uint16_t retry_time_slice = 0;
  uint8_t retry_time_time = 0;
  uint8_t op_retry_time_slice = 0;
  uint8_t op_retry_time_time = 0;
  uint8_t max_parall_task = 0;
  uint8_t max_task = 0;
  uint8_t max_getlist_thread = 0;
  uint8_t getlist_time_slice = 0;
  uint32_t upload_file_unit = 0;
  uint64_t user_create_time = 0;
  uint64_t user_modify_time = 0;
  uint64_t last_login_time = 0;
  uint64_t version = 0;
  uint32_t root_dir_id = 0;
  uint32_t index_cnt = 0;
  uint64_t total_space = 0;
  uint64_t used_space = 0;
  uint32_t max_index = 0;
  uint32_t max_index_per_dir = 0;
  uint64_t max_file_size = 0;
};

// Upload (168).
class CUpLoadResult : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint32_t file_id = 0;
  std::wstring dov_key;
  uint64_t file_ctime = 0;
  uint8_t upload_key[kCredentialCapacity] = {};
  uint32_t upload_key_length = 0;
  uint16_t upload_server_port = 0;
  std::wstring upload_server_addr;
};

// Continue an upload (170).
class CContUpLoadResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint8_t upload_key[kCredentialCapacity] = {};
  uint32_t upload_key_length = 0;
  uint16_t upload_server_port = 0;
  std::wstring upload_server_addr;
};

// Commit an upload (138).
class CUpLoadCommitResp : public CommResp {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint32_t file_id = 0;
  uint64_t file_version = 0;
};

// Rename a file (154).
class CRenameFileResp : public CommResp {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t file_version = 0;
};

// Move a file (146).
class CMoveFileResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t src_par_dir_version = 0;
  uint64_t dst_par_dir_version = 0;
  uint64_t file_version = 0;
  uint8_t src_dir_need_update = 0;
  uint8_t dst_dir_need_update = 0;
};

// Create a directory (140).
class CCreateDirResp : public CommResp {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint32_t dir_id = 0;
  uint64_t dir_ctime = 0;
  uint64_t dir_version = 0;
};

// Delete a directory (144).
class CDeleteDirResp : public CommResp {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t space_freed = 0;
  uint32_t del_filedir_num = 0;
};

// Rename a directory (156). Reads KEY_PAR_DIR_VERSION and KEY_SRC_DIR_NEED_UPDATE again.
class CRenameDirResp : public CommResp {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t dir_version = 0;
  uint8_t dir_need_update = 0;
};

// Move a directory (148). Reads its status and account itself, the account last.
class CMoveDirResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t src_par_dir_version = 0;
  uint64_t dst_par_dir_version = 0;
  uint64_t dir_version = 0;
  uint8_t src_dir_need_update = 0;
  uint8_t dst_dir_need_update = 0;
};

// Download (172).
class CDownLoadResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint8_t download_url[kCredentialCapacity] = {};
  uint32_t download_url_length = 0;
  std::wstring download_server_addr;
  uint16_t download_server_port = 0;
  std::wstring dov_key;
  uint64_t par_dir_version = 0;
  std::wstring download_cookie;
  std::wstring download_cookie_name;
  uint64_t file_version = 0;
};

// Change list (166): the directories whose content changed, each with its new version.
class CGetChangeListResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  // Whether the reply carried its list: without it, an empty list would read as "nothing changed".
  bool HasList() const;
  uint64_t version = 0;
  std::vector<CFileResultSet> entries;
  uint32_t refused_names = 0;  // rows dropped for a name that cannot be a path component
  // Those rows: never a path here; their names serve the user's notice, their ids tell which
  // entries lie beneath them.
  std::vector<CFileResultSet> refused;
};

// Directory listing (164): sub-directories first, then files, in row order.
class CGetListResp : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  // Whether the reply carried both its lists: without them, a missing entry would read as
  // "deleted on the server".
  bool HasLists() const;
  uint64_t dir_version = 0;
  std::vector<CFileResultSet> entries;
  uint32_t refused_names = 0;
  std::vector<CFileResultSet> refused;  // the rows left out; names for the user's notice only
};

// Heartbeat reply (173) and server push (174).
class CServiceNotify : public CommResult {
 public:
  bool ReadFrom(const CKeyValueBody& body) override;
  uint64_t used_space = 0;
  uint64_t version = 0;
  uint16_t heartbeat_slice_time = 0;  // seconds
};

}  // namespace DiskNetWork

#endif  // NETWORK_RESPONSEMESSAGES_H_
