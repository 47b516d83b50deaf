// The benchmark's reference for the engine's initial sync: the fewest protocol exchanges a client
// can do to send a tree of files to the development server or fetch one from it, all over one
// kept-alive loopback connection (commands, content PUTs and GETs alike), one after another. It
// reads, digests and writes the files as a client must, and checks what it fetched, but keeps no
// records: the loopback limit of that server, not a client.
//
//   up:   a create-directory per folder; per file an upload request, one PUT of the whole
//         content, a commit (3 exchanges)
//   down: a listing of the root and of each folder; per file a download request and one GET
//         (2 exchanges)
//
// One thread uses an object.
#ifndef TOOLS_HEADLESS_MINIMALSYNCCLIENT_H_
#define TOOLS_HEADLESS_MINIMALSYNCCLIENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devserver {
class ProtocolTestClient;
}

class MinimalSyncClient {
 public:
  MinimalSyncClient(uint16_t port, uint32_t account, const std::string& credential_hex);
  ~MinimalSyncClient();
  MinimalSyncClient(const MinimalSyncClient&) = delete;
  MinimalSyncClient& operator=(const MinimalSyncClient&) = delete;

  // Sends every file of the folders `folders` (names) under `root` into same-named folders of the
  // account's root. False (and `error`) at the first failure.
  bool Upload(const std::wstring& root, const std::vector<std::wstring>& folders, std::string* error);
  // Fetches every folder of the account's root, and the files in them, into `root` (which
  // exists). False at the first failure or content that does not match its digest.
  bool Download(const std::wstring& root, std::string* error);

  uint64_t exchanges() const { return exchanges_; }
  uint64_t files() const { return files_; }

 private:
  bool UploadFile(uint32_t parent, uint64_t parent_version, const std::wstring& path, const std::wstring& name,
                  std::string* error);

  std::unique_ptr<devserver::ProtocolTestClient> client_;
  uint16_t port_;
  uint64_t exchanges_ = 0;
  uint64_t files_ = 0;
};

#endif  // TOOLS_HEADLESS_MINIMALSYNCCLIENT_H_
