#pragma once

#include <string>

// Joins a name that came from the server to a local folder, safely: the name must be one plain
// path component (the protocol's name check) and the joined path must lie beneath the sync
// root, compared component by component after '/' is read as '\\', and be neither the engine's
// cache folder (".Lumo.Cache" in the sync root, in any letter case) nor inside it. Used by the
// file and folder tasks before anything is written for a server entry. Pure; any thread.
// False, with `why` set, when the name or the result is refused.
bool JoinServerName(const std::wstring& sync_root, const std::wstring& folder, const std::wstring& name,
                    std::wstring* joined, std::wstring* why);

// The server name in a download URL: UTF-8, every byte outside the unreserved set percent-encoded.
std::wstring PercentEncodeName(const std::wstring& name);
