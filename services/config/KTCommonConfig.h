#pragma once

#include <windows.h>

#include "services/config/KTConfigFile.h"

namespace KTConfigFile {

// The program's access to the suite's common values ("Fennick\Fennick\ComCfg" of the shared
// configuration file): "VUQuickLoginInfo", "VEvudInfo", "KTCfgRPTCNT", "KTCfgRPTSwitches".
// Owns one initialised CKTConfigFile for its whole life. One thread at a time.
class CKTCommonConfig {
 public:
  // Creates and initialises the object; when either fails it holds none and every call fails.
  CKTCommonConfig();
  virtual ~CKTCommonConfig();
  CKTCommonConfig(const CKTCommonConfig&) = delete;
  CKTCommonConfig& operator=(const CKTCommonConfig&) = delete;

  // Reads the value `name`. With a buffer of at least one byte: TRUE when the read succeeded
  // (`bytes_read`, when given, gets the bytes read; a value larger than the buffer fails and
  // gives its size). Without a buffer or with size 0, a size query: with `bytes_read`, TRUE
  // exactly when the value exists and is not empty, and `bytes_read` gets its size; without
  // it, TRUE when the store did not fail.
  BOOL Get(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read = nullptr);
  // Writes the value `name` (no data or size 0: an empty value). TRUE on success.
  BOOL Set(const wchar_t* name, const void* data, DWORD size);

  // The object itself, for callers that read with its own operations (null when none).
  IKTConfigFile* file() const { return file_; }

 private:
  IKTConfigFile* file_ = nullptr;
};

// The process's shared object: the program's start-up makes it and names it here, and
// components that take "the shared configuration" (the skin manager) find it here. Null before
// and after. GUI thread.
CKTCommonConfig* SharedCommonConfig();
void SetSharedCommonConfig(CKTCommonConfig* config);

}  // namespace KTConfigFile
