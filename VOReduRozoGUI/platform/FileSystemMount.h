#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozoGUI/tessel/CoreCenter.h"

// The file-system step of the platform's boot: what "platformxtml:", "platformres:" and
// "commonres:" names resolve to, as the package's configuration lists them. GUI thread only.

// Mounts the package's own file system and those its configuration lists.
BOOL LoadFileSystems(tessel::CPlatformCore* core);
// A path relative to `base_folder`: each leading "..\" takes one folder off the base; an
// absolute path comes back unchanged.
std::wstring ResolveRelativePath(const std::wstring& path, const std::wstring& base_folder);

