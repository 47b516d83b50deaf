#pragma once

#include <string>

// The path of an item Explorer asks about, in the one form the overlays compare: '/' read as
// '\', repeated separators and "." components dropped, and each ".." taking the component
// before it away, so "C:\Sync\..\Other\x.txt" is "C:\Other\x.txt" and never passes for an item
// of "C:\Sync". Letter case is kept (the overlays compare ignoring it). Any thread; no state.
namespace shellext {

// False (and nothing written) for a path that is not absolute ("X:" or "X:\..." or a UNC path
// "\\server\share\..."), that is a device or verbatim path ("\\?\", "\\.\"), or whose ".."
// climbs above its drive or share.
bool CanonicalShellItemPath(const std::wstring& path, std::wstring* canonical);

}  // namespace shellext
