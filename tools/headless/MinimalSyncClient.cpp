/*
 * Runs a minimal client against the development server: one protocol client sends commands and raw
 * HTTP requests over its connection, and `exchanges_` and `files_` count the requests and the
 * files moved. Upload creates each named folder under the account root, then sends each plain file
 * in the matching local folder. Each file is read whole and hashed, asked for with an upload
 * request, sent with a PUT to the granted key, then committed. Download lists the root, lists each
 * folder in it, then asks for each file and GETs it, checks its size and SHA-1 and writes it
 * locally. Both methods stop at the first failure and fill `error`.
 */
#include "tools/headless/MinimalSyncClient.h"

#include <cstring>

#include "Util/CodePage.h"
#include "Util/Digest.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/Tokens.h"

using namespace DiskNetWork;

namespace {

// Folder id the upload and download requests treat as the account's root.
constexpr uint32_t kRootId = 1;

// Reads the whole file into `content`. It returns false when the file cannot be opened, is 1 GiB
// or larger, or gives fewer bytes than its size. For an empty file ReadFile is skipped, because
// `&(*content)[0]` has no bytes behind it.
bool ReadWhole(const std::wstring& path, std::string* content) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // The 1 GiB bound keeps the size within the DWORD cast used for ReadFile.
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart < (1 << 30);
  if (ok) content->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  ok = ok && (content->empty() || (ReadFile(f, &(*content)[0], static_cast<DWORD>(content->size()), &got, nullptr) &&
                                   got == content->size()));
  CloseHandle(f);
  return ok;
}

// Percent-encodes every UTF-8 byte outside letters, digits, '.', '-' and '_' for the GET path. For
// example, "a b.txt" becomes "a%20b.txt": the space is 0x20, so c >> 4 = 2 and c & 15 = 0.
std::string Utf8Path(const std::wstring& name) {
  std::string out;
  for (unsigned char c : WideToUTF8(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

MinimalSyncClient::MinimalSyncClient(uint16_t port, uint32_t account, const std::string& credential_hex)
    : client_(new devserver::ProtocolTestClient(port, account, credential_hex)), port_(port) {
  client_->timeout_ms = 60000;
}

MinimalSyncClient::~MinimalSyncClient() {}

// Uses three exchanges for a file with content and two for an empty one. `files_` grows only after
// the commit succeeds.
bool MinimalSyncClient::UploadFile(uint32_t parent, uint64_t parent_version, const std::wstring& path,
                                   const std::wstring& name, std::string* error) {
  std::string content;
  if (!ReadWhole(path, &content)) {
    *error = "cannot read " + WideToUTF8(path);
    return false;
  }
  CUpLoadReq up;
  up.parent_id = parent;
  ComputeMd5(content.data(), content.size(), up.md5);
  ComputeSha1(content.data(), content.size(), up.sha1);
  up.file_size = content.size();
  up.file_name = name;
  CUpLoadResult granted;
  // The counter grows before each call, so a failed exchange is still counted.
  ++exchanges_;
  if (!client_->Call(CMD_UPLOAD_REQ, &up, &granted).has_packet || granted.status != 0) {
    *error = "upload request: status " + std::to_string(granted.status);
    return false;
  }
  // An empty file has nothing to PUT, so the commit follows the grant directly.
  if (!content.empty()) {
    // The upload key goes into the path as upper-case hex, and the content's SHA-1 goes into a
    // header. The body follows the head in the same send.
    const std::string head = "PUT /dov_upload/" + devserver::HexUpper(granted.upload_key, granted.upload_key_length) +
                             "?offset=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lumo-Sha1: " +
                             devserver::HexUpper(up.sha1, 20) + "\r\nContent-Length: " +
                             std::to_string(content.size()) + "\r\nConnection: Keep-Alive\r\n\r\n";
    ++exchanges_;
    if (!client_->SendRaw(head + content)) {
      *error = "PUT: not sent";
      return false;
    }
    const devserver::ProtocolReply put = client_->Receive();
    if (!put.received || put.http_status != 200) {
      *error = "PUT: HTTP " + std::to_string(put.http_status);
      return false;
    }
  }
  CUpLoadCommitReq commit;
  commit.parent_id = parent;
  commit.file_name = name;
  // This is the folder version from its creation, and every file of the folder commits against it.
  // It is not refreshed after each commit.
  commit.par_dir_version = parent_version;
  std::memcpy(commit.md5, up.md5, 16);
  std::memcpy(commit.sha1, up.sha1, 20);
  commit.file_size = content.size();
  // The key from the grant ties this commit to the content the PUT sent.
  commit.dov_key = granted.dov_key;
  CUpLoadCommitResp committed;
  ++exchanges_;
  if (!client_->Call(CMD_COMMIT_FILE_REQ, &commit, &committed).has_packet || committed.status != 0) {
    *error = "commit: status " + std::to_string(committed.status);
    return false;
  }
  ++files_;
  return true;
}

bool MinimalSyncClient::Upload(const std::wstring& root, const std::vector<std::wstring>& folders,
                               std::string* error) {
  for (const std::wstring& folder : folders) {
    CCreateDirReq mkdir;
    mkdir.parent_id = kRootId;
    mkdir.dir_name = folder;
    CCreateDirResp made;
    ++exchanges_;
    if (!client_->Call(CMD_CREATE_DIR_REQ, &mkdir, &made).has_packet || made.status != 0) {
      *error = "create directory: status " + std::to_string(made.status);
      return false;
    }
    uint64_t version = made.dir_version;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\" + folder + L"\\*").c_str(), &found);
    // When the local folder cannot be searched, it has still been created on the server and stays
    // empty there.
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      // Directories, including "." and "..", are skipped, so only the folder's own files are sent;
      // nested folders are not.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!UploadFile(made.dir_id, version, root + L"\\" + folder + L"\\" + found.cFileName, found.cFileName, error)) {
        FindClose(search);
        return false;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return true;
}

bool MinimalSyncClient::Download(const std::wstring& root, std::string* error) {
  CGetListReq list;
  list.dir_id = kRootId;
  CGetListResp top;
  ++exchanges_;
  if (!client_->Call(CMD_GET_DIR_LIST_REQ, &list, &top).has_packet || top.status != 0) {
    *error = "root listing: status " + std::to_string(top.status);
    return false;
  }
  // Only folders in the root are fetched. Files directly in the root and folders nested deeper are
  // left out.
  for (const CFileResultSet& folder : top.entries) {
    if (!folder.is_dir) continue;
    const std::wstring local = root + L"\\" + folder.name;
    // The result is ignored, so a folder that already exists locally is reused.
    CreateDirectoryW(local.c_str(), nullptr);
    CGetListReq sub;
    sub.dir_id = folder.id;
    sub.dir_name = folder.name;
    CGetListResp listing;
    ++exchanges_;
    if (!client_->Call(CMD_GET_DIR_LIST_REQ, &sub, &listing).has_packet || listing.status != 0) {
      *error = "listing: status " + std::to_string(listing.status);
      return false;
    }
    for (const CFileResultSet& file : listing.entries) {
      if (file.is_dir) continue;
      CDownLoadReq down;
      down.file_id = file.id;
      down.file_name = file.name;
      down.parent_id = folder.id;
      // Each file's request carries the version the folder's listing reported.
      down.par_dir_version = listing.dir_version;
      CDownLoadResp granted;
      ++exchanges_;
      if (!client_->Call(CMD_DOWNLOAD_REQ, &down, &granted).has_packet || granted.status != 0) {
        *error = "download request: status " + std::to_string(granted.status);
        return false;
      }
      ++exchanges_;
      const std::string get = "GET /dov_handler/" + devserver::HexUpper(granted.download_url, granted.download_url_length) +
                              "/" + Utf8Path(file.name) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
                              WideToUTF8(granted.download_cookie_name) + "=" + WideToUTF8(granted.download_cookie) +
                              "\r\nConnection: Keep-Alive\r\n\r\n";
      if (!client_->SendRaw(get)) {
        *error = "GET: not sent";
        return false;
      }
      const devserver::ProtocolReply got = client_->Receive();
      uint8_t sha1[20];
      // The digest is taken even when nothing was received; the check below rejects that case
      // anyway.
      ComputeSha1(got.raw.data(), got.raw.size(), sha1);
      // The body must match both the size and the SHA-1 from the listing. Otherwise the file is
      // not written.
      if (!got.received || got.http_status != 200 || got.raw.size() != file.size || std::memcmp(sha1, file.sha1, 20)) {
        *error = "GET: HTTP " + std::to_string(got.http_status) + " or content unlike its digest";
        return false;
      }
      if (!ScopedTempDir::WriteText(local + L"\\" + file.name, got.raw)) {
        *error = "cannot write " + WideToUTF8(file.name);
        return false;
      }
      ++files_;
    }
  }
  return true;
}
