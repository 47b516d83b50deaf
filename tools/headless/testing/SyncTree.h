#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One tree in the form that lets the sync folder, the server's tree and the engine's records be
// compared: an entry per folder and file, its path from the sync root ("/a/b.txt", '/'
// separated, UTF-8), and for a file its size and SHA-1 (40 upper-case hex digits). Server
// entries also carry their id and version (0 where the tree does not know them). Pure logic.
struct SyncTreeEntry {
  std::string path;
  bool folder = false;
  uint64_t size = 0;
  std::string sha1;
  uint32_t id = 0;
  uint64_t version = 0;
};
using SyncTree = std::vector<SyncTreeEntry>;

// Sorts by path.
void SortSyncTree(SyncTree* tree);

// "d <path>" and "f <size> <SHA-1> <path>" lines, sorted (ids and versions left out): the form in
// which two trees are compared and shown.
std::vector<std::string> SyncTreeLines(const SyncTree& tree);
// The lines indented, one a line, for a failure message; "(empty)" for none.
std::string JoinedTreeLines(const std::vector<std::string>& lines);

// The development server's admin listing ("d <id> <version> - - <path>" and
// "f <id> <version> <size> <SHA-1> <path>" lines, as `admin ls -r` prints them) as a tree; the
// root's own line is left out. False when a line does not read.
bool ParseAdminListing(const std::string& listing, SyncTree* tree);
