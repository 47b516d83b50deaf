#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"

// Makes sure the sync root is known at account set-up: the FileInfo row {ID = the root
// directory's server id, a directory, LocalPath = the sync folder} exists (added, or its path and
// directory flag corrected), and the account's Config row holds the root id in ParentID.
// `files` must resolve paths against `syncFolder`. FALSE when a store fails or the account has
// no Config row. Runs on the engine's thread 1.
BOOL EnsureSyncRootRecord(IConfig& config, IFileInfo& files, const std::wstring& account,
                          const uint8_t rootId[kRecordIdSize], const std::wstring& syncFolder);
