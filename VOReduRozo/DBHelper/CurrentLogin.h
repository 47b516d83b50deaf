#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"

// The signed-in account. Its settings are read fresh from the Config table on every call, so a
// setting changed by the GUI is seen at once. Also keeps the space figures last reported by the
// service.
//
// Threads: any (the GUI thread and the engine's threads). One lock guards the account and every
// Config read made through this record; the space figures are atomic, so a 32-bit build never
// reads half of an old value and half of a new one.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "space figures must not tear");

class CurrentLogin {
 public:
  // The process-wide record, created on first use and kept until the process ends.
  static CurrentLogin* GetInstance();

  std::wstring GetAccount();
  // Set by the engine for the account that signs in.
  void SetAccount(const std::wstring& account);

  // The account's Config row (a default record with the account set when there is none).
  // FALSE when the row cannot be read.
  BOOL GetConfigRecord(ConfigRecord& record);
  std::wstring GetUserName();
  void GetRootId(uint8_t id[kRecordIdSize]);
  // The account's sync folder; empty before any account or folder is set.
  std::wstring GetLocalPath();
  // The same into `path`, whose storage is reused (the record store asks for it row by row).
  void GetLocalPath(std::wstring& path);

  uint64_t GetTotalSpace() const { return total_space_.load(); }
  uint64_t GetUsedSpace() const { return used_space_.load(); }
  void SetSpace(uint64_t total, uint64_t used) {
    total_space_.store(total);
    used_space_.store(used);
  }

 private:
  CurrentLogin() = default;
  ConfigRecord ReadRecord();

  std::mutex lock_;
  std::wstring account_;
  std::atomic<uint64_t> total_space_{0};
  std::atomic<uint64_t> used_space_{0};
};
