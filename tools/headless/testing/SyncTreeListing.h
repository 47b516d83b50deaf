#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/devserver/AdminClient.h"
#include "tools/headless/testing/SyncTree.h"

// The trees of SyncTree.h read from where they live. Test thread (or a tool's main thread).

// Everything below the sync folder `root`, each file hashed; the cache folder ".Lumo.Cache" at
// the top is left out. An entry that vanishes or cannot be read while listed is given with an
// empty SHA-1 ("?" in the lines), so a comparison shows it. False when `root` cannot be listed.
bool ListSyncFolder(const std::wstring& root, SyncTree* tree);

// The names (from `folder`, '/' separated, UTF-8) of everything below `folder`; empty when it
// holds nothing or does not exist.
std::vector<std::string> ListNamesBelow(const std::wstring& folder);

// The account's whole tree on the development server (admin `ls -r`). False with *error when the
// listing fails or does not read.
bool ListServerTree(devserver::AdminClient& admin, uint32_t account, SyncTree* tree, std::string* error);
