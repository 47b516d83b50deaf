/*
 * Maps Windows paths to overlay states and builds the fixed-size records that carry them.
 * ShellPathStates splits each path at backslashes into a tree of component nodes. Child finds or
 * adds each component through one open-addressed index keyed by parent node and case-folded name.
 * AddNode appends names and nodes into fixed chunks, Grow rebuilds the index from the node list,
 * and PathOf walks parent links back up to rebuild a whole path for ForEach.
 */
#include "VOReduRozo/shell/ShellPathStates.h"

#include <windows.h>

#include <algorithm>

// ntdll's: the table the file system and CompareStringOrdinal fold names with.
extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR c);

bool PathStateForReport(uint32_t status, uint32_t result, shell_link::ShellPathState* state) {
  if (status == 1) {
    *state = shell_link::kPathStateSynchronising;
    return true;
  }
  if (status == 3) {
    *state = result == 1 ? shell_link::kPathStateNormal : shell_link::kPathStateFailed;
    return true;
  }
  return false;
}

shell_link::ShellPathRecord MakeShellPathRecord(int32_t value, const std::wstring& path) {
  shell_link::ShellPathRecord record = {};
  record.value = value;
  // One unit is kept for the NUL, so a path of kShellRecordPathChars units or more keeps only its
  // first kShellRecordPathChars - 1.
  const size_t count = std::min(path.size(), shell_link::kShellRecordPathChars - 1);
  std::copy(path.begin(), path.begin() + count, record.path);
  record.path[count] = L'\0';
  return record;
}

namespace {

// Windows compares file names with each UTF-16 unit upper-cased by this table (CompareStringOrdinal
// ignoring case uses it too).
wchar_t Upcase(wchar_t c) {
  // ASCII folds only a to z and skips the table call; every other unit goes to the system table.
  if (c < 0x80) return c >= L'a' && c <= L'z' ? wchar_t(c - (L'a' - L'A')) : c;
  return RtlUpcaseUnicodeChar(c);
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal units need no folding, so only differing units pay for two Upcase calls.
    if (a[i] != b[i] && Upcase(a[i]) != Upcase(b[i])) return false;
  }
  return true;
}

size_t HashOf(uint32_t parent, std::wstring_view name) {
  // The parent seeds the hash, so one name under different folders starts probing at different
  // slots.
  uint64_t hash = 14695981039346656037ull ^ parent;
  // Names are hashed upper-cased, so every letter case of one name probes the same chain, as
  // EqualIgnoringCase needs.
  for (wchar_t c : name) hash = (hash ^ static_cast<uint16_t>(Upcase(c))) * 1099511628211ull;
  // High bits are folded down because Child and Grow keep only the low bits under the mask.
  return static_cast<size_t>(hash ^ (hash >> 29));
}

}  // namespace

void ShellPathStates::Set(std::wstring_view path, shell_link::ShellPathState state) {
  // Every component is checked before any node is made, so a path with a too-long component leaves
  // the tree unchanged. The limit keeps each name inside one name chunk and within name_length's
  // 16 bits.
  for (size_t start = 0, end; start <= path.size(); start = end + 1) {
    end = std::min(path.find(L'\\', start), path.size());
    if (end - start > kNameChunkUnits) return;  // no file system takes such a name
  }
  uint32_t node = kNoNode;
  // Each backslash starts a component, so "C:\a\" gives "C:", "a" and an empty last name, and an
  // empty path is one empty component.
  for (size_t start = 0, end; start <= path.size(); start = end + 1) {
    end = std::min(path.find(L'\\', start), path.size());
    node = Child(node, path.substr(start, end - start));
  }
  Node& entry = NodeAt(node);
  // states_ counts paths, not calls: setting a path again, in any letter case, only replaces its
  // state.
  if (!entry.has_state) {
    entry.has_state = 1;
    ++states_;
  }
  entry.state = static_cast<uint8_t>(state);
}

void ShellPathStates::Clear() {
  node_chunks_.clear();
  nodes_ = 0;
  name_chunks_.clear();
  name_chunk_used_ = 0;
  slots_.clear();
  states_ = 0;
}

void ShellPathStates::PathOf(uint32_t node, std::wstring* path) const {
  size_t length = 0;
  uint32_t components = 0;
  // The first pass sizes the string: all name lengths plus one separator between each pair of
  // components.
  for (uint32_t at = node; at != kNoNode; at = NodeAt(at).parent, ++components) length += NodeAt(at).name_length;
  path->assign(length + components - 1, L'\\');
  size_t end = path->size();
  // The second pass fills from the end, because the walk goes from the leaf up to the root.
  for (uint32_t at = node; at != kNoNode; at = NodeAt(at).parent) {
    const std::wstring_view name = NameOf(NodeAt(at));
    end -= name.size();
    std::copy(name.begin(), name.end(), path->begin() + end);
    if (end > 0) --end;  // the separator before it
  }
}

uint32_t ShellPathStates::Child(uint32_t parent, std::wstring_view name) {
  // The index is made on first use and again after Clear. Its size stays a power of two, so the
  // mask acts as a modulo.
  if (slots_.empty()) slots_.assign(1024, kNoNode);
  const size_t mask = slots_.size() - 1;
  size_t at = HashOf(parent, name) & mask;
  for (; slots_[at] != kNoNode; at = (at + 1) & mask) {
    const Node& node = NodeAt(slots_[at]);
    if (node.parent != parent) continue;
    const std::wstring_view stored = NameOf(node);
    if (!EqualIgnoringCase(stored, name)) continue;
    // The letter case last reported; names equal ignoring case have the same length.
    std::copy(name.begin(), name.end(), const_cast<wchar_t*>(stored.data()));
    return slots_[at];
  }
  // The probe stopped at the first empty slot, which is where the new node goes.
  const uint32_t added = AddNode(parent, name);
  slots_[at] = added;
  // The index doubles past three quarters full. With 1024 slots, the 769th node doubles it to
  // 2048, which keeps an empty slot to end every probe.
  if (size_t{nodes_} * 4 > slots_.size() * 3) Grow();
  return added;
}

uint32_t ShellPathStates::AddNode(uint32_t parent, std::wstring_view name) {
  // A name that does not fit in the last chunk starts a new chunk, so names never span chunks,
  // which NameOf relies on.
  if (name_chunks_.empty() || name_chunk_used_ + name.size() > kNameChunkUnits) {
    name_chunks_.emplace_back(new wchar_t[kNameChunkUnits]);
    name_chunk_used_ = 0;
  }
  const uint32_t nameAt = static_cast<uint32_t>(name_chunks_.size() - 1) * kNameChunkUnits + name_chunk_used_;
  std::copy(name.begin(), name.end(), name_chunks_.back().get() + name_chunk_used_);
  name_chunk_used_ += static_cast<uint32_t>(name.size());
  // A node chunk is added when nodes_ reaches a multiple of kNodesPerChunk, for example at node 0
  // and at node 4096.
  if (nodes_ % kNodesPerChunk == 0) node_chunks_.emplace_back(new Node[kNodesPerChunk]);
  NodeAt(nodes_) = Node{parent, nameAt, static_cast<uint16_t>(name.size()), 0, 0};
  return nodes_++;
}

void ShellPathStates::Grow() {
  // The index is rebuilt from the node list, since each node was entered in exactly one slot.
  std::vector<uint32_t> slots(slots_.size() * 2, kNoNode);
  const size_t mask = slots.size() - 1;
  for (uint32_t node = 0; node < nodes_; ++node) {
    size_t at = HashOf(NodeAt(node).parent, NameOf(NodeAt(node))) & mask;
    while (slots[at] != kNoNode) at = (at + 1) & mask;
    slots[at] = node;
  }
  slots_.swap(slots);
}
