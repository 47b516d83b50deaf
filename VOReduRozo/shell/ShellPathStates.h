#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Util/ShellLinkWire.h"

// The path states the shell extensions draw as overlays, keyed by the path ignoring case, and the
// records that carry them. Pure logic; CShellExtendMgr owns one on LUMO_SHELL_EXTEND_THREAD.

// The overlay state for a task report: status 1 -> synchronising; status 3 -> normal on result 1,
// else failed. False for any other status (nothing is sent).
bool PathStateForReport(uint32_t status, uint32_t result, shell_link::ShellPathState* state);

// A kind-1 or kind-2 record: `value` and at most 259 characters of `path` with a NUL.
shell_link::ShellPathRecord MakeShellPathRecord(int32_t value, const std::wstring& path);

// One state per path synced during the login, so a shell extension that registers late gets
// them all. Paths that differ only in letter case (each UTF-16 unit upper-cased by the system's
// table, as Windows compares file names) are one entry, read back in the letter case last
// reported.
//
// Kept as a tree of path components: the folders a thousand files share are held once, and a
// file costs its name, a 12-byte node and a slot of the index (about 50 bytes for a name of 11
// characters; a map of whole paths cost about 250). Nodes and names lie in fixed chunks, so
// growing never holds a second copy nor leaves half a block unused.
class ShellPathStates {
 public:
  void Set(std::wstring_view path, shell_link::ShellPathState state);
  void Clear();
  // How many paths have a state.
  size_t size() const { return states_; }
  // Calls visit(const std::wstring& path, ShellPathState state) for every path with a state, in
  // the order they first got one.
  template <class Visit>
  void ForEach(Visit visit) const {
    std::wstring path;
    for (uint32_t node = 0; node < nodes_; ++node) {
      if (!NodeAt(node).has_state) continue;
      PathOf(node, &path);
      visit(path, static_cast<shell_link::ShellPathState>(NodeAt(node).state));
    }
  }

 private:
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
  static constexpr uint32_t kNodesPerChunk = 4096;
  static constexpr uint32_t kNameChunkUnits = 32768;  // the longest path Windows takes fits one

  struct Node {
    uint32_t parent;       // kNoNode for a path's first component
    uint32_t name_at;      // chunk * kNameChunkUnits + offset
    uint16_t name_length;
    uint8_t state;
    uint8_t has_state;
  };

  const Node& NodeAt(uint32_t node) const { return node_chunks_[node / kNodesPerChunk][node % kNodesPerChunk]; }
  Node& NodeAt(uint32_t node) { return node_chunks_[node / kNodesPerChunk][node % kNodesPerChunk]; }
  std::wstring_view NameOf(const Node& node) const {
    return {name_chunks_[node.name_at / kNameChunkUnits].get() + node.name_at % kNameChunkUnits, node.name_length};
  }
  void PathOf(uint32_t node, std::wstring* path) const;
  // The child of `parent` named `name` (ignoring case), made when there is none; the name takes
  // the letter case given.
  uint32_t Child(uint32_t parent, std::wstring_view name);
  uint32_t AddNode(uint32_t parent, std::wstring_view name);
  void Grow();

  std::vector<std::unique_ptr<Node[]>> node_chunks_;
  uint32_t nodes_ = 0;
  std::vector<std::unique_ptr<wchar_t[]>> name_chunks_;
  uint32_t name_chunk_used_ = 0;  // of the last chunk
  // Open addressing, a power of two in size, at most three quarters full: node numbers, kNoNode
  // where empty.
  std::vector<uint32_t> slots_;
  size_t states_ = 0;
};
