/*
 * Puts trees in a shared form for comparison: sorting by path, turning entries into sorted text
 * lines, and parsing the server's admin listing into entries.
 */
#include "tools/headless/testing/SyncTree.h"

#include <algorithm>
#include <sstream>

void SortSyncTree(SyncTree* tree) {
  std::sort(tree->begin(), tree->end(),
            [](const SyncTreeEntry& a, const SyncTreeEntry& b) { return a.path < b.path; });
}

std::vector<std::string> SyncTreeLines(const SyncTree& tree) {
  std::vector<std::string> lines;
  lines.reserve(tree.size());
  for (const SyncTreeEntry& e : tree) {
    // Ids and versions are left out, so trees from different sources compare equal when paths,
    // sizes and digests match.
    lines.push_back(e.folder ? "d " + e.path : "f " + std::to_string(e.size) + " " + e.sha1 + " " + e.path);
  }
  // Lines are sorted as whole strings, so all "d" lines come before all "f" lines.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string JoinedTreeLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out.empty() ? "  (empty)\n" : out;
}

bool ParseAdminListing(const std::string& listing, SyncTree* tree) {
  tree->clear();
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string kind, size, sha1;
    SyncTreeEntry e;
    // Each line needs five fields before the path; a folder's "-" size and digest are read as
    // strings and then ignored.
    if (!(fields >> kind >> e.id >> e.version >> size >> sha1)) return false;
    // The path is the rest of the line: names may hold spaces.
    std::string path;
    std::getline(fields, path);
    if (!path.empty() && path[0] == ' ') path.erase(0, 1);
    if ((kind != "d" && kind != "f") || path.empty() || path[0] != '/') return false;
    // The root's own line is dropped; a path other than "/" is kept.
    if (path == "/") continue;
    e.path = path;
    e.folder = kind == "d";
    if (!e.folder) {
      // A file needs a 40-character digest and a size made only of digits, or the whole parse
      // fails.
      if (sha1.size() != 40 || size.empty() || size.find_first_not_of("0123456789") != std::string::npos) return false;
      e.size = std::stoull(size);
      e.sha1 = sha1;
    }
    tree->push_back(e);
  }
  SortSyncTree(tree);
  return true;
}
