/*
 * Builds the trees from where they live. The local sync folder is walked recursively and each file
 * hashed, skipping the top-level cache folder. The server tree comes from the admin client's
 * recursive listing of "/", parsed by ParseAdminListing. ListNamesBelow gathers only names.
 */
#include "tools/headless/testing/SyncTreeListing.h"

#include <windows.h>

#include "Util/CodePage.h"
#include "Util/FileHash.h"
#include "Util/FolderListing.h"

namespace {

constexpr wchar_t kCacheFolderName[] = L".Lumo.Cache";

// Turns a relative wide path into the tree form, for example L"\\a\\b.txt" into "/a/b.txt".
std::string SlashPath(const std::wstring& relative) {
  std::wstring shown = relative;
  for (wchar_t& c : shown) {
    if (c == L'\\') c = L'/';
  }
  return WideToUTF8(shown);
}

// Adds entries depth-first. A folder that cannot be listed gives no entries below it, without any
// failure.
void ListBelow(const std::wstring& root, const std::wstring& relative, SyncTree* tree) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(root + relative, &entries)) return;
  for (const FolderEntry& entry : entries) {
    // Only the cache folder at the top is skipped; one deeper down is listed.
    if (relative.empty() && entry.name == kCacheFolderName) continue;
    const std::wstring path = relative + L"\\" + entry.name;
    SyncTreeEntry e;
    e.path = SlashPath(path);
    e.folder = entry.isDirectory;
    if (e.folder) {
      tree->push_back(e);
      ListBelow(root, path, tree);
      continue;
    }
    uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
    // When hashing fails, the size comes from the listing and the digest becomes "?", so that
    // entry differs in the compared lines.
    if (FileHash(root + path, &e.size, md5, sha1)) {
      e.sha1 = BytesToHexA(sha1, sizeof sha1);
    } else {
      e.size = entry.size;
      e.sha1.assign(1, '?');  // (an assignment from a literal draws a false overflow warning)
    }
    tree->push_back(e);
  }
}

void NamesBelow(const std::wstring& root, const std::wstring& relative, std::vector<std::string>* names) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(root + relative, &entries)) return;
  for (const FolderEntry& entry : entries) {
    const std::wstring path = relative + L"\\" + entry.name;
    names->push_back(SlashPath(path));
    if (entry.isDirectory) NamesBelow(root, path, names);
  }
}

}  // namespace

bool ListSyncFolder(const std::wstring& root, SyncTree* tree) {
  tree->clear();
  std::vector<FolderEntry> top;
  // The top is listed here only to report failure, because ListBelow returns nothing when it
  // cannot list.
  if (!ListFolder(root, &top)) return false;
  ListBelow(root, L"", tree);
  SortSyncTree(tree);
  return true;
}

// Unlike ListSyncFolder, this keeps the cache folder and does not sort the names.
std::vector<std::string> ListNamesBelow(const std::wstring& folder) {
  std::vector<std::string> names;
  NamesBelow(folder, L"", &names);
  return names;
}

bool ListServerTree(devserver::AdminClient& admin, uint32_t account, SyncTree* tree, std::string* error) {
  std::string listing;
  if (!admin.List(account, "/", true, &listing)) {
    *error = "no listing: " + admin.last_error();
    return false;
  }
  if (!ParseAdminListing(listing, tree)) {
    *error = "the listing does not read:\n" + listing;
    return false;
  }
  return true;
}
