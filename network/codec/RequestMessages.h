// Request messages of the storage protocol: each writes its fields, in a fixed order, into the
// body of one command's request. The protocol client writes KEY_UIN before them. Texts travel as
// UTF-8. The engine fills a request on its own thread and hands it to the protocol client; a
// request is not shared between threads.
#ifndef NETWORK_REQUESTMESSAGES_H_
#define NETWORK_REQUESTMESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "network/codec/KeyValueAccess.h"

namespace DiskNetWork {

class CommonRequest {
 public:
  virtual ~CommonRequest() {}
  // Writes the request's keys into `body`. False when a value cannot be stored (text that does
  // not convert, a list that does not pack).
  virtual bool WriteTo(CKeyValueBody& body) const = 0;
};

// Login (128) and logout (130) carry nothing of their own.
class CNULLReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
};

// Change list (166).
class CVersionReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint64_t client_version = 0;  // the client's current data version
};

// Download (172).
class CDownLoadReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t file_id = 0;
  std::wstring file_name;
  uint64_t par_dir_version = 0;
  uint32_t parent_id = 0;
};

// Create directory (140).
class CCreateDirReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t parent_id = 0;
  uint64_t par_dir_version = 0;
  std::wstring dir_name;
};

// Delete directory (144).
class CDeleteDirReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t dir_id = 0;
  uint32_t parent_id = 0;
  uint64_t par_dir_version = 0;
  std::wstring dir_name;
};

// Directory listing (164).
class CGetListReq : public CommonRequest {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t dir_id = 0;
  uint8_t list_type = 0;
  std::wstring dir_name;
  uint64_t dir_version = 0;
};

// One attribute of a rename request. On the wire the attribute list is a ResultSet value whose
// rows hold KEY_ATTR_KEY and KEY_ATTR_VALUE, both as text (type string). The attribute key is
// always written as text, the new-name attribute as the text "1"; the development server reads
// it the same way.
struct RenameAttribute {
  std::wstring key;
  std::wstring value;
};

// The key of the new-name attribute.
extern const wchar_t kAttrNewName[];

// Base of the requests about one file or directory entry.
class FileCommon : public CommonRequest {};

// Upload (168).
class CUpLoadReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t parent_id = 0;
  uint32_t file_id = 0;
  uint64_t file_version = 0;
  uint8_t md5[16] = {};
  uint8_t sha1[20] = {};
  uint64_t file_size = 0;
  std::wstring file_name;
};

// Continue an upload (170).
class CUpLoadContReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t parent_id = 0;
  uint32_t file_id = 0;
  uint8_t sha1[20] = {};
  std::wstring dov_key;
  std::wstring file_name;
  uint64_t file_size = 0;
  uint64_t file_version = 0;
};

// Commit an upload (138).
class CUpLoadCommitReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t parent_id = 0;
  uint32_t file_id = 0;
  uint64_t file_version = 0;
  std::wstring file_name;
  uint64_t par_dir_version = 0;
  uint8_t md5[16] = {};
  uint8_t sha1[20] = {};
  uint8_t commit_type = 0;
  uint64_t file_size = 0;
  std::wstring dov_key;
};

// Delete a file (142).
class CDeleteFileReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t file_id = 0;
  uint32_t parent_id = 0;
  uint64_t par_dir_version = 0;
  std::wstring file_name;
  uint64_t file_version = 0;
};

// Rename a file (154). The new name travels as the attribute kAttrNewName.
class CRenameFileReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  // Replaces the attributes with the one new-name attribute.
  void SetNewName(const std::wstring& new_name);
  uint32_t parent_id = 0;
  uint64_t par_dir_version = 0;
  std::wstring file_name;  // the old name
  uint32_t file_id = 0;
  uint64_t file_version = 0;
  std::vector<RenameAttribute> attributes;
};

// Move a file (146).
class CMoveFileReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t src_par_dir_id = 0;
  uint32_t file_id = 0;
  uint64_t file_version = 0;
  uint32_t dst_par_dir_id = 0;
  uint64_t dst_par_dir_version = 0;
  uint64_t src_par_dir_version = 0;
  std::wstring file_name;
};

// Rename a directory (156).
class CRenameDirReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t parent_id = 0;
  uint64_t par_dir_version = 0;
  std::wstring dir_name;  // the new name
  uint32_t dir_id = 0;
  uint64_t dir_version = 0;
  std::vector<RenameAttribute> attributes;
};

// Move a directory (148).
class CMoveDirReq : public FileCommon {
 public:
  bool WriteTo(CKeyValueBody& body) const override;
  uint32_t dir_id = 0;
  uint64_t par_dir_version = 0;
  uint32_t src_par_dir_id = 0;
  uint64_t src_par_dir_version = 0;
  uint64_t dst_par_dir_version = 0;
  uint32_t dst_par_dir_id = 0;
  uint64_t dir_version = 0;
  std::wstring dir_name;
};

}  // namespace DiskNetWork

#endif  // NETWORK_REQUESTMESSAGES_H_
