#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"

// Typed access to the Config table (one row of settings per account). Every operation returns
// nonzero on success and never throws. Any thread may call; the GUI thread and the engine's
// threads do.
class IConfig {
 public:
  virtual ~IConfig() = default;
  virtual BOOL AddConfigRecord(const ConfigRecord& record) = 0;
  // The row of `account` (compared without ASCII case); FALSE when there is none.
  virtual BOOL GetConfigRecord(const std::wstring& account, ConfigRecord& record) = 0;
  // Stores the columns of `mask` (kAllColumns for every column) of the row keyed by the
  // record's account. TRUE also when no row matched.
  virtual BOOL SetConfigRecord(const ConfigRecord& record, uint32_t mask) = 0;
  virtual BOOL DelConfigRecord(const std::wstring& account) = 0;
  virtual BOOL DelAllConfigRecord() = 0;
};
