// The development storage server's persistent state, in one SQLite database inside the data
// folder, with file contents beside it:
//   <data>/devserver.db   accounts, credential digests, the tree, upload and download grants, and
//                         the contents of small files a client sent in one piece (up to
//                         kInlineContentMax bytes): written with the row that marks the upload
//                         complete, and on disk with the commit that names them, so a small file
//                         costs no file of its own, no flush of its own and no path look-ups
//   <data>/content/<XY>/<DOV>  committed contents, named by their DOV key (32 hex digits), in
//                         256 folders by its first two digits: under Wine each new name costs a
//                         read of its whole folder (no two names may differ in case alone), so
//                         one folder of all contents made every upload slower than the last
//   <data>/uploads/<DOV>.part  contents still being uploaded
//
// The tree: every account has its own id space; its root directory has id 1 (parent 0).
// One version counter serves the whole server: every change takes the next value and stamps
// each directory it touches (the parents, and a moved or renamed directory itself) and the
// changed file. A client that sends an older parent version than the server holds gets the
// operation done all the same, with its "need update" flag set, so it fetches the changes it
// missed.
//
// Results are the protocol's server result codes (0 success). Every public method takes the
// store's lock, so any thread may call any method; the change listener runs after the lock is
// released, on the caller's thread.
#ifndef TOOLS_DEVSERVER_STORE_H_
#define TOOLS_DEVSERVER_STORE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace devserver {

using Md5 = std::array<uint8_t, 16>;
using Sha1 = std::array<uint8_t, 20>;

// Server result codes used by the store (the protocol's numbering).
enum StoreStatus : uint16_t {
  kOk = 0,
  kAuthFail = 1,
  kUserNotExists = 3,
  kAccountExists = 4,
  kOther = 18,
  kFileConflict = 20,
  kDovFail = 21,
  kContUploadComplete = 26,
  kNoPermission = 27,
  kDirNameNull = 28,
  kFileNameNull = 29,
  kContentStored = 33,
  kExistDirName = 211,
  kExistFileName = 212,
  kNotExistDirId = 213,
  kNotExistFileId = 217,
  kExceedSpace = 218,
};

constexpr uint32_t kRootId = 1;
constexpr uint64_t kDefaultTotalSpace = 10ull * 1024 * 1024 * 1024;
constexpr uint64_t kMaxFileSize = 16ull * 1024 * 1024 * 1024;
constexpr size_t kMaxNameUtf16 = 255;
constexpr size_t kMaxCredentialBytes = 512;
// A client's content up to this size, sent in one piece, is kept in the database.
constexpr size_t kInlineContentMax = 64 * 1024;

struct Node {
  uint32_t id = 0;
  uint32_t parent = 0;
  std::string name;  // UTF-8; the root's is empty
  bool is_dir = false;
  uint64_t version = 0;
  uint64_t ctime = 0;  // seconds since 1970
  uint64_t mtime = 0;
  uint64_t size = 0;
  Md5 md5 = {};
  Sha1 sha1 = {};
  std::string dov;  // DOV key of a file's content; empty for an empty file
};

struct AccountInfo {
  uint32_t account = 0;
  uint64_t total_space = 0;
  uint64_t used_space = 0;
  uint64_t created = 0;
  uint64_t modified = 0;
  uint64_t last_login = 0;
  uint32_t node_count = 0;
};

// Outcome of a tree change.
struct ChangeResult {
  uint32_t id = 0;               // the node made or changed
  uint64_t version = 0;          // its version now
  uint64_t ctime = 0;
  uint64_t parent_version = 0;   // the (source) parent's version now
  uint64_t dst_parent_version = 0;
  bool src_need_update = false;  // the client's (source) parent version was not the server's
  bool dst_need_update = false;
  bool dir_need_update = false;  // the client's version of the directory itself was stale
  uint64_t space_freed = 0;
  uint32_t removed = 0;          // nodes removed, the directory itself included
};

// An upload request (168) or continue request (170, with dov).
struct UploadAsk {
  uint32_t parent = 0;
  uint32_t file_id = 0;       // 0: a new file
  uint64_t file_version = 0;  // the client's version of file_id
  Md5 md5 = {};
  Sha1 sha1 = {};
  uint64_t size = 0;
  std::string name;
  std::string dov;
};

struct UploadGrant {
  uint32_t file_id = 0;  // the stored file for status 33, else the asked id
  std::string dov;
  uint64_t ctime = 0;
  std::vector<uint8_t> upload_key;  // 16 random bytes; empty for an empty file
};

struct CommitAsk {
  uint32_t parent = 0;
  uint32_t file_id = 0;
  uint64_t file_version = 0;
  std::string name;
  uint64_t parent_version = 0;
  Md5 md5 = {};
  Sha1 sha1 = {};
  uint64_t size = 0;
  std::string dov;
};

struct DownloadGrant {
  std::vector<uint8_t> key;  // 16 random bytes
  std::string cookie;        // 32 hex digits
  std::string dov;
  uint64_t file_version = 0;
  uint64_t parent_version = 0;
};

// State of an upload key, for the content endpoints.
struct UploadSlot {
  enum class Found { kUnknown, kExpired, kValid } found = Found::kUnknown;
  uint32_t account = 0;
  std::string dov;
  uint64_t size = 0;
  uint64_t held = 0;
  Sha1 sha1 = {};
  bool complete = false;
};

enum class ChunkResult { kStored, kComplete, kOffsetMismatch, kTooLarge, kForbidden, kDigestMismatch, kIoError };

struct DownloadSlot {
  enum class Found { kUnknown, kBadCookie, kExpired, kGone, kValid } found = Found::kUnknown;
  std::wstring path;  // the content's file; empty for an empty file or one held in the database
  bool in_database = false;
  std::string bytes;  // the content, when it is held in the database
  uint64_t size = 0;
  Sha1 sha1 = {};
};

// A whole tree entry with its path, for the admin listing.
struct PathEntry {
  std::string path;  // "/a/b.txt"; "/" for the root
  Node node;
};

class Store {
 public:
  using Clock = std::function<uint64_t()>;                 // seconds since 1970
  using ChangeListener = std::function<void(uint32_t account)>;

  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (creating when needed) the database and content folders under data_dir.
  bool Open(const std::wstring& data_dir, std::string* error);
  // Closes the database (giving up its lock: while open, no other process or store can use the
  // data folder) and the open upload parts. Calls after it find no account.
  void Close();
  void SetClock(Clock clock);
  void SetChangeListener(ChangeListener listener);
  // Lifetime of upload keys and download keys in seconds (default 3600).
  void SetGrantLifetime(uint64_t seconds);

  // Accounts and credentials.
  uint16_t AddAccount(uint32_t account, const std::string& password, uint64_t total_space);
  bool CheckPassword(uint32_t account, const std::string& password);
  // A fresh credential (32 random bytes, given back as upper-case hex); false for an unknown account.
  bool MintCredential(uint32_t account, std::string* credential_hex);
  // True when `credential` (the bytes the client sends as hex) belongs to `account`.
  bool CheckCredential(uint32_t account, const std::vector<uint8_t>& credential);
  // The 16-byte password block a client's secure password edit makes (PasswordBlockOf).
  bool CheckPasswordBlock(uint32_t account, const std::vector<uint8_t>& block);
  // A remembered sign-on credential (32 random bytes as hex), which signs the account on again
  // without its password; the store keeps only its digest.
  bool MintRemembered(uint32_t account, std::string* remembered_hex);
  bool CheckRemembered(uint32_t account, const std::vector<uint8_t>& remembered);
  bool GetAccount(uint32_t account, AccountInfo* info);
  void NoteLogin(uint32_t account);

  // Every content a client ever committed to the account (by SHA-1, sorted), whether or not a
  // file still holds it: what reached the server, for the checks of randomised sync tests.
  // Contents put through the admin side are not listed.
  void CommittedContents(uint32_t account, std::vector<Sha1>* contents);

  // Versions.
  uint64_t CurrentVersion();
  uint64_t MaxDirVersion(uint32_t account);

  // Reading the tree.
  bool GetNode(uint32_t account, uint32_t id, Node* node);
  uint16_t ListDir(uint32_t account, uint32_t dir, Node* self, std::vector<Node>* dirs, std::vector<Node>* files);
  // Directories whose version is at least `since`, in id order.
  void ChangedDirs(uint32_t account, uint64_t since, std::vector<Node>* dirs);

  // Tree changes of the protocol (client versions are what the client believes).
  uint16_t CreateDir(uint32_t account, uint32_t parent, uint64_t parent_version, const std::string& name,
                     ChangeResult* result);
  uint16_t DeleteDir(uint32_t account, uint32_t dir, uint32_t parent, uint64_t parent_version,
                     const std::string& name, ChangeResult* result);
  uint16_t RenameDir(uint32_t account, uint32_t dir, uint32_t parent, uint64_t parent_version,
                     uint64_t dir_version, const std::string& new_name, ChangeResult* result);
  uint16_t MoveDir(uint32_t account, uint32_t dir, uint32_t src, uint64_t src_version, uint32_t dst,
                   uint64_t dst_version, uint64_t dir_version, const std::string& name, ChangeResult* result);
  uint16_t DeleteFileEntry(uint32_t account, uint32_t file, uint32_t parent, uint64_t parent_version,
                      const std::string& name, uint64_t file_version, ChangeResult* result);
  uint16_t RenameFile(uint32_t account, uint32_t file, uint32_t parent, uint64_t parent_version,
                      const std::string& old_name, uint64_t file_version, const std::string& new_name,
                      ChangeResult* result);
  uint16_t MoveFileEntry(uint32_t account, uint32_t file, uint32_t src, uint64_t src_version, uint32_t dst,
                    uint64_t dst_version, uint64_t file_version, const std::string& name, ChangeResult* result);

  // Content roads of the protocol.
  uint16_t BeginUpload(uint32_t account, const UploadAsk& ask, UploadGrant* grant);
  uint16_t ContinueUpload(uint32_t account, const UploadAsk& ask, UploadGrant* grant);
  uint16_t Commit(uint32_t account, const CommitAsk& ask, ChangeResult* result);
  uint16_t IssueDownload(uint32_t account, uint32_t file, DownloadGrant* grant);

  // Content endpoints.
  UploadSlot FindUploadKey(const std::vector<uint8_t>& key);
  ChunkResult StoreChunk(const std::vector<uint8_t>& key, const std::string& sha1_hex, uint64_t offset,
                         const std::string& bytes, uint64_t* held);
  DownloadSlot FindDownloadKey(const std::vector<uint8_t>& key, const std::string* cookie);

  // Admin changes by path ("/a/b"), done as another client would: every change takes a new
  // version and notifies the listener. Codes as above; kNotExistDirId / kNotExistFileId for a
  // missing path.
  uint16_t AdminPut(uint32_t account, const std::string& path, const std::string& content, Node* node);
  uint16_t AdminMkdir(uint32_t account, const std::string& path, Node* node);  // makes missing parents
  uint16_t AdminMove(uint32_t account, const std::string& from, const std::string& to);
  uint16_t AdminRemove(uint32_t account, const std::string& path);
  uint16_t AdminList(uint32_t account, const std::string& path, bool recursive, std::vector<PathEntry>* out);
  uint16_t AdminGet(uint32_t account, const std::string& path, std::string* content);

  // Name rule of files and directories: 0 when valid, else the status to answer.
  static uint16_t CheckName(const std::string& name, bool is_dir);

 public:
  // The database wrapper; public only so the helpers in Store.cpp can name it.
  class Db;

 private:
  struct Changes;

  uint64_t Now();
  std::wstring ContentPath(const std::string& dov) const;
  // ContentPath, its folder made when missing: for a content about to be written.
  std::wstring NewContentPath(const std::string& dov);
  std::wstring PartPath(const std::string& dov) const;
  void Notify(uint32_t account);

  // An upload being received: its part file kept open between chunks, and the digests of what
  // arrived, so that a chunk costs one write instead of an open, a close and, at the end, a
  // second read of the whole file. At most kMaxUploadSessions stay open (the least recently
  // used goes first); the database's count of held bytes stays the authority.
  struct UploadSession;
  static constexpr size_t kMaxUploadSessions = 16;
  // The session of `dov` positioned at `held`, opened (the part file cut to `held`) when needed;
  // null when the part file cannot be opened. Lock held.
  UploadSession* SessionAt(const std::string& dov, uint64_t held);
  // A whole small content sent in one piece: checked and kept in the database. Lock held.
  ChunkResult StoreInline(const UploadSlot& slot, const std::string& bytes, uint64_t* held);
  void CloseSession(const std::string& dov);  // lock held

  std::mutex lock_;
  std::unique_ptr<Db> db_;
  std::wstring data_dir_;
  Clock clock_;
  ChangeListener listener_;
  uint64_t grant_lifetime_ = 3600;
  std::map<std::string, std::unique_ptr<UploadSession>> sessions_;  // by DOV key
  // Credential digests (as bytes) found in the database, with their account; at most
  // kMaxCredentialsSeen (then it starts again). Lock held.
  static constexpr size_t kMaxCredentialsSeen = 4096;
  std::map<std::string, uint32_t> credentials_seen_;
  std::mutex shards_lock_;             // guards shards_made_ (taken with or without lock_)
  std::set<std::string> shards_made_;  // content folders made in this run (NewContentPath)
  uint64_t session_uses_ = 0;
};

// True for a DOV key the server could have made (32 upper-case hex digits); nothing else is
// ever used as a file name.
bool IsDovKey(const std::string& text);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_STORE_H_
