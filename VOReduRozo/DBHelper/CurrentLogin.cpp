#include "VOReduRozo/DBHelper/CurrentLogin.h"

#include <cstring>

#include "VOReduRozo/DBHelper/CConfig.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"

CurrentLogin* CurrentLogin::GetInstance() {
  static CurrentLogin* const instance = new CurrentLogin();  // never destroyed: used until exit
  return instance;
}

std::wstring CurrentLogin::GetAccount() {
  std::lock_guard<std::mutex> lock(lock_);
  return account_;
}

void CurrentLogin::SetAccount(const std::wstring& account) {
  std::lock_guard<std::mutex> lock(lock_);
  account_ = account;
}

BOOL CurrentLogin::GetConfigRecord(ConfigRecord& record) {
  std::lock_guard<std::mutex> lock(lock_);
  record.strVUNumber = account_;
  IConfig* config = GetConfigDatabase()->GetConfig();
  return config ? config->GetConfigRecord(account_, record) : FALSE;
}

ConfigRecord CurrentLogin::ReadRecord() {
  ConfigRecord record;
  GetConfigRecord(record);
  return record;
}

std::wstring CurrentLogin::GetUserName() { return ReadRecord().strUserName; }

void CurrentLogin::GetRootId(uint8_t id[kRecordIdSize]) {
  const ConfigRecord record = ReadRecord();
  std::memcpy(id, record.ucParentId, kRecordIdSize);
}

std::wstring CurrentLogin::GetLocalPath() {
  std::wstring path;
  GetLocalPath(path);
  return path;
}

void CurrentLogin::GetLocalPath(std::wstring& path) {
  std::lock_guard<std::mutex> lock(lock_);
  CConfig* config = GetConfigDatabase()->GetConfigImpl();
  if (!config || !config->GetLocalPath(account_, path)) path.clear();
}
