/*
 * Builds sample data for the codec tests. SampleRequests returns one filled request object per
 * request class. SampleReplies pairs each reply class with a function that writes its body and a
 * factory that makes an empty result object to parse that body into. The reply bodies come from
 * layered Fill helpers that call one another, so several reply classes share a common prefix of
 * keys. List replies nest KVResultSet tables that are built row by row.
 */
#pragma once

// Filled request messages and server reply bodies for every message class, shared by the message
// tests and the mutation test. Replies are written the way the server writes them: KEY_STATUS,
// KEY_UIN, then the keys of the response class.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValueAccess.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/RequestMessages.h"
#include "network/codec/ResponseMessages.h"

namespace lumo_test {

// Writes n consecutive bytes starting at seed, wrapping modulo 256 through the uint8_t cast. Seed
// 0xA0 with n 20 gives 0xA0..0xB3, and seed 0xF0 with n 20 gives 0xF0..0xFF and then 0x00..0x03.
inline void FillDigest(uint8_t* out, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i);
}

// Holds a request through its CommonRequest base, so one list can carry every class, together with
// the class name that the tests report.
struct RequestSample {
  const char* name;
  std::shared_ptr<DiskNetWork::CommonRequest> request;
};

// Each request is built in its own block with small, mostly distinct field values, so a field
// written under the wrong key shows up as a mismatched number. CNULLReq is pushed with its
// defaults.
inline std::vector<RequestSample> SampleRequests() {
  using namespace DiskNetWork;
  std::vector<RequestSample> out;
  out.push_back({"CNULLReq", std::make_shared<CNULLReq>()});
  {
    auto r = std::make_shared<CVersionReq>();
    // Each of the eight bytes differs, so a byte-order error or truncation to 32 bits changes the
    // value.
    r->client_version = 0x1122334455667788ull;
    out.push_back({"CVersionReq", r});
  }
  {
    auto r = std::make_shared<CUpLoadReq>();
    r->parent_id = 1;
    r->file_id = 0;
    r->file_version = 3;
    FillDigest(r->md5, 16, 0x10);
    FillDigest(r->sha1, 20, 0x40);
    // This is exactly 2^32, one past the 32-bit range, so the size comes back intact only when it
    // is carried in 64 bits.
    r->file_size = 0x100000000ull;
    r->file_name = L"\x62A5\x544A.txt";
    out.push_back({"CUpLoadReq", r});
  }
  {
    auto r = std::make_shared<CUpLoadContReq>();
    r->parent_id = 2;
    r->file_id = 44;
    FillDigest(r->sha1, 20, 0x60);
    r->dov_key = L"dov";
    r->file_name = L"a.bin";
    r->file_size = 5;
    r->file_version = 6;
    out.push_back({"CUpLoadContReq", r});
  }
  {
    // Apart from the digests, commit_type and dov_key, the numeric fields run 7 through 11, so any
    // two swapped fields give a visible mismatch.
    auto r = std::make_shared<CUpLoadCommitReq>();
    r->parent_id = 7;
    r->file_id = 8;
    r->file_version = 9;
    r->file_name = L"c.txt";
    r->par_dir_version = 10;
    FillDigest(r->md5, 16, 0x80);
    FillDigest(r->sha1, 20, 0xA0);
    r->commit_type = 2;
    r->file_size = 11;
    r->dov_key = L"k";
    out.push_back({"CUpLoadCommitReq", r});
  }
  {
    auto r = std::make_shared<CDeleteFileReq>();
    r->file_id = 12;
    r->parent_id = 13;
    r->par_dir_version = 14;
    r->file_name = L"d";
    r->file_version = 15;
    out.push_back({"CDeleteFileReq", r});
  }
  {
    auto r = std::make_shared<CRenameFileReq>();
    r->parent_id = 16;
    r->par_dir_version = 17;
    r->file_name = L"old";
    r->file_id = 18;
    r->file_version = 19;
    r->SetNewName(L"new.txt");
    out.push_back({"CRenameFileReq", r});
  }
  {
    auto r = std::make_shared<CMoveFileReq>();
    r->src_par_dir_id = 20;
    r->file_id = 21;
    r->file_version = 22;
    r->dst_par_dir_id = 23;
    r->dst_par_dir_version = 24;
    r->src_par_dir_version = 25;
    r->file_name = L"m";
    out.push_back({"CMoveFileReq", r});
  }
  {
    auto r = std::make_shared<CCreateDirReq>();
    r->parent_id = 26;
    r->par_dir_version = 27;
    r->dir_name = L"dir";
    out.push_back({"CCreateDirReq", r});
  }
  {
    auto r = std::make_shared<CDeleteDirReq>();
    r->dir_id = 28;
    r->parent_id = 29;
    r->par_dir_version = 30;
    r->dir_name = L"gone";
    out.push_back({"CDeleteDirReq", r});
  }
  {
    auto r = std::make_shared<CRenameDirReq>();
    r->parent_id = 31;
    r->par_dir_version = 32;
    r->dir_name = L"nd";
    r->dir_id = 33;
    r->dir_version = 34;
    out.push_back({"CRenameDirReq", r});
  }
  {
    // The source and destination ids and versions are all different (35 to 41), so a mix-up
    // between source and destination fields shows as a wrong number.
    auto r = std::make_shared<CMoveDirReq>();
    r->dir_id = 35;
    r->par_dir_version = 36;
    r->src_par_dir_id = 37;
    r->src_par_dir_version = 38;
    r->dst_par_dir_version = 39;
    r->dst_par_dir_id = 40;
    r->dir_version = 41;
    r->dir_name = L"md";
    out.push_back({"CMoveDirReq", r});
  }
  {
    auto r = std::make_shared<CGetListReq>();
    r->dir_id = 42;
    r->list_type = 1;
    r->dir_name = L"root";
    r->dir_version = 43;
    out.push_back({"CGetListReq", r});
  }
  {
    auto r = std::make_shared<CDownLoadReq>();
    r->file_id = 44;
    r->file_name = L"dl";
    r->par_dir_version = 45;
    r->parent_id = 46;
    out.push_back({"CDownLoadReq", r});
  }
  return out;
}

// ---- replies ----

typedef DiskNetWork::CKeyValueBody Body;

// Every other Fill helper begins here, either directly or through FillCommResp or FillMoveFile.
inline void FillBase(Body& b) {
  b.SetU16(DiskNetWork::KEY_STATUS, 0);
  b.SetU32(DiskNetWork::KEY_UIN, 10001);
}

// Adds the source-update flag and the parent directory version on top of FillBase. FillCommit,
// FillRenameFile, FillCreateDir, FillDeleteDir and FillRenameDir build on it.
inline void FillCommResp(Body& b) {
  FillBase(b);
  b.SetU8(DiskNetWork::KEY_SRC_DIR_NEED_UPDATE, 1);
  b.SetU64(DiskNetWork::KEY_PAR_DIR_VERSION, 77);
}

// Key widths vary: 16-bit path limits, 8-bit retry and task counts, 32-bit ids and units, and
// 64-bit times and sizes. Total space 2^40 and maximum file size 2^32 need the 64-bit setter.
inline void FillLogin(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU16(KEY_MAX_FULL_PATH_LEN, 1024);
  b.SetU16(KEY_MAX_FILE_NAME_LEN, 255);
  b.SetU16(KEY_MAX_PATH_DEPTH, 32);
  b.SetU16(KEY_RETRY_TIME_SLICE, 5);
  b.SetU8(KEY_RETRY_TIME_TIME, 3);
  b.SetU8(KEY_OP_RETRY_TIME_SLICE, 4);
  b.SetU8(KEY_OP_RETRY_TIME_TIME, 5);
  b.SetU8(KEY_MAX_PARALL_TASK, 6);
  b.SetU8(KEY_MAX_TASK, 7);
  b.SetU8(KEY_MAX_GETLIST_THREAD, 8);
  b.SetU8(KEY_GETLIST_TIME_SLICE, 9);
  b.SetU32(KEY_UPLOAD_FILE_UNIT, 65536);
  b.SetU64(KEY_USER_CREATE_TIME, 100);
  b.SetU64(KEY_USER_MODIFY_TIME, 101);
  b.SetU64(KEY_LAST_LOGIN_TIME, 102);
  b.SetU64(KEY_VERSION, 103);
  b.SetU32(KEY_ROOT_DIR_ID, 1);
  b.SetU32(KEY_INDEX_CNT, 104);
  b.SetU64(KEY_TOTAL_SPACE, 1ull << 40);
  b.SetU64(KEY_USED_SPACE, 1ull << 30);
  b.SetU32(KEY_MAX_INDEX, 105);
  b.SetU32(KEY_MAX_INDEX_PE_RDIR, 106);
  b.SetU64(KEY_MAX_FILE_SIZE, 1ull << 32);
}

inline void FillUpload(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU32(KEY_FILE_ID, 500);
  b.SetString(KEY_FILE_DOV_KEY, "dovkey");
  b.SetU64(KEY_FILE_CTIME, 600);
  b.SetBuffer(KEY_UPLOAD_KEY, "secret-upload-key", 17);
  b.SetU16(KEY_UPLOAD_SERVER_PORT, 8080);
  b.SetString(KEY_UPLOAD_SERVER_ADDR, "up.example");
}

inline void FillContUpload(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetBuffer(KEY_UPLOAD_KEY, "k2", 2);
  b.SetU16(KEY_UPLOAD_SERVER_PORT, 81);
  b.SetString(KEY_UPLOAD_SERVER_ADDR, "up2");
}

inline void FillCommit(Body& b) {
  FillCommResp(b);
  b.SetU32(DiskNetWork::KEY_FILE_ID, 501);
  b.SetU64(DiskNetWork::KEY_FILE_VERSION, 2);
}

inline void FillRenameFile(Body& b) {
  FillCommResp(b);
  b.SetU64(DiskNetWork::KEY_FILE_VERSION, 3);
}

// Builds on FillBase, not FillCommResp, because this reply carries separate source and destination
// versions and flags instead of one parent version. FillMoveDir reuses it and adds a directory
// version.
inline void FillMoveFile(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU64(KEY_SRC_PAR_DIR_VERSION, 4);
  b.SetU64(KEY_DST_PAR_DIR_VERSION, 5);
  b.SetU64(KEY_FILE_VERSION, 6);
  b.SetU8(KEY_SRC_DIR_NEED_UPDATE, 1);
  b.SetU8(KEY_DST_DIR_NEED_UPDATE, 0);
}

inline void FillCreateDir(Body& b) {
  FillCommResp(b);
  b.SetU32(DiskNetWork::KEY_DIR_ID, 900);
  b.SetU64(DiskNetWork::KEY_DIR_CTIME, 901);
  b.SetU64(DiskNetWork::KEY_DIR_VERSION, 902);
}

inline void FillDeleteDir(Body& b) {
  FillCommResp(b);
  b.SetU64(DiskNetWork::KEY_SPACE_FREED, 4096);
  b.SetU32(DiskNetWork::KEY_DEL_FILEDIR_NUM, 3);
}

inline void FillRenameDir(Body& b) {
  FillCommResp(b);
  b.SetU64(DiskNetWork::KEY_DIR_VERSION, 8);
  b.SetU8(DiskNetWork::KEY_DIR_NEED_UPDATE, 1);
}

inline void FillMoveDir(Body& b) {
  FillMoveFile(b);
  b.SetU64(DiskNetWork::KEY_DIR_VERSION, 9);
}

inline void FillDownload(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  // The URL is written as a length-counted buffer of 7 bytes, while the address, cookie and key
  // are written as strings.
  b.SetBuffer(KEY_DOWNLOAD_URL, "/dl/abc", 7);
  b.SetString(KEY_DOWNLOAD_SERVER_ADDR, "dl.example");
  b.SetU16(KEY_DWONLOAD_SERVER_PORT, 80);
  b.SetString(KEY_FILE_DOV_KEY, "dov");
  b.SetU64(KEY_PAR_DIR_VERSION, 10);
  b.SetString(KEY_DOWNLOAD_COOKIE, "cookie-value");
  b.SetString(KEY_DOWNLOAD_COOKIE_NAME, "ck");
  b.SetU64(KEY_FILE_VERSION, 11);
}

// The times and version are derived from the id, so id 2 gets ctime 1002 and version 2002, and
// each row can be checked from its id alone.
inline void AddDirRow(svrlib::KVResultSet<unsigned short>& list, uint32_t id, const char* utf8_name) {
  using namespace DiskNetWork;
  Body& row = list.AddRow().Values();
  row.SetU32(KEY_DIR_ID, id);
  row.SetU64(KEY_DIR_CTIME, 1000 + id);
  row.SetU64(KEY_DIR_VERSION, 2000 + id);
  row.SetU8(KEY_DIR_SHARED, 0);
  row.SetString(KEY_DIR_NAME, utf8_name);
}

// Files follow the same scheme. Id 7 gives ctime 3007, version 4007, size 5007, md5 bytes
// 0x07..0x16 and sha1 bytes 0x08..0x1B. The digest seeds are cast to uint8_t, so they wrap for ids
// above 255.
inline void AddFileRow(svrlib::KVResultSet<unsigned short>& list, uint32_t id, const char* utf8_name) {
  using namespace DiskNetWork;
  Body& row = list.AddRow().Values();
  uint8_t md5[16];
  uint8_t sha1[20];
  FillDigest(md5, 16, uint8_t(id));
  FillDigest(sha1, 20, uint8_t(id + 1));
  row.SetU32(KEY_FILE_ID, id);
  row.SetU64(KEY_FILE_CTIME, 3000 + id);
  row.SetU64(KEY_FILE_VERSION, 4000 + id);
  row.SetMd5(KEY_FILE_MD5_2, md5);
  row.SetSha1(KEY_FILE_SHA1_2, sha1);
  row.SetString(KEY_FILE_NAME, utf8_name);
  row.SetU64(KEY_FILE_SIZE, 5000 + id);
}

inline void DirListColumns(svrlib::KVResultSet<unsigned short>& list) {
  using namespace DiskNetWork;
  list.AddColumn(KEY_DIR_ID, svrlib::KV_UINT);
  list.AddColumn(KEY_DIR_CTIME, svrlib::KV_ULLONG);
  list.AddColumn(KEY_DIR_VERSION, svrlib::KV_ULLONG);
  list.AddColumn(KEY_DIR_SHARED, svrlib::KV_UCHAR);
  list.AddColumn(KEY_DIR_NAME, svrlib::KV_STRING);
}

inline void FillList(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU64(KEY_DIR_VERSION, 12);
  svrlib::KVResultSet<unsigned short> dirs;
  DirListColumns(dirs);
  AddDirRow(dirs, 2, "docs");
  AddDirRow(dirs, 3, "\xE7\x85\xA7\xE7\x89\x87");  // a Chinese name in UTF-8
  b.SetNested(KEY_DIR_DIR_LIST, svrlib::KV_RESULTSET, dirs);
  svrlib::KVResultSet<unsigned short> files;
  files.AddColumn(KEY_FILE_ID, svrlib::KV_UINT);
  files.AddColumn(KEY_FILE_NAME, svrlib::KV_STRING);
  AddFileRow(files, 7, "a.txt");
  b.SetNested(KEY_DIR_FILE_LIST, svrlib::KV_RESULTSET, files);
}

// Three directories form a chain: id 1 has parent 0, id 2 sits under 1 and id 3 under 2, with
// versions 21, 22 and 23. Only KEY_DIR_ID is declared as a column, although each row also writes a
// version, a name and a parent.
inline void FillChangeList(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU64(KEY_VERSION, 13);
  svrlib::KVResultSet<unsigned short> list;
  list.AddColumn(KEY_DIR_ID, svrlib::KV_UINT);
  for (uint32_t id = 1; id <= 3; ++id) {
    Body& row = list.AddRow().Values();
    row.SetU32(KEY_DIR_ID, id);
    row.SetU64(KEY_DIR_VERSION, 20 + id);
    row.SetString(KEY_DIR_NAME, id == 1 ? "" : "sub");  // the root has no name of its own
    row.SetU32(KEY_PARENT_ID, id - 1);
  }
  b.SetNested(KEY_CHANGE_LIST, svrlib::KV_RESULTSET, list);
}

inline void FillNotify(Body& b) {
  using namespace DiskNetWork;
  FillBase(b);
  b.SetU64(KEY_USED_SPACE, 1234);
  b.SetU64(KEY_VERSION, 14);
  b.SetU16(KEY_HEARTBEAT_SLICE_TIME, 30);
}

// fill writes a reply body into the caller's Body. make returns a new, empty result object of the
// class that parses that body.
struct ReplySample {
  const char* name;
  std::function<void(Body&)> fill;
  std::function<std::unique_ptr<DiskNetWork::CommResult>()> make;
};

// Returns a factory rather than an object, so each call yields a fresh default-constructed T owned
// through a CommResult pointer.
template <class T>
std::function<std::unique_ptr<DiskNetWork::CommResult>()> Maker() {
  return [] { return std::unique_ptr<DiskNetWork::CommResult>(new T); };
}

// The base classes CommResult and CommResp are listed too, with the minimal bodies that FillBase
// and FillCommResp write.
inline std::vector<ReplySample> SampleReplies() {
  using namespace DiskNetWork;
  return {
      {"CommResult", FillBase, Maker<CommResult>()},
      {"CommResp", FillCommResp, Maker<CommResp>()},
      {"CLogInResult", FillLogin, Maker<CLogInResult>()},
      {"CUpLoadResult", FillUpload, Maker<CUpLoadResult>()},
      {"CContUpLoadResp", FillContUpload, Maker<CContUpLoadResp>()},
      {"CUpLoadCommitResp", FillCommit, Maker<CUpLoadCommitResp>()},
      {"CRenameFileResp", FillRenameFile, Maker<CRenameFileResp>()},
      {"CMoveFileResp", FillMoveFile, Maker<CMoveFileResp>()},
      {"CCreateDirResp", FillCreateDir, Maker<CCreateDirResp>()},
      {"CDeleteDirResp", FillDeleteDir, Maker<CDeleteDirResp>()},
      {"CRenameDirResp", FillRenameDir, Maker<CRenameDirResp>()},
      {"CMoveDirResp", FillMoveDir, Maker<CMoveDirResp>()},
      {"CDownLoadResp", FillDownload, Maker<CDownLoadResp>()},
      {"CGetChangeListResp", FillChangeList, Maker<CGetChangeListResp>()},
      {"CGetListResp", FillList, Maker<CGetListResp>()},
      {"CServiceNotify", FillNotify, Maker<CServiceNotify>()},
  };
}

}  // namespace lumo_test
