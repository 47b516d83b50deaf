/*
 * Reads and advances the sync version in the Config row of the signed-in account. Each function
 * gives up, doing nothing or returning false, when the config database, its config or the row is
 * missing.
 */
#include "VOReduRozo/tasks/OwnChangeVersion.h"

#include "Util/CoreLog.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"

void FollowOwnChange(uint64_t new_version) {
  if (new_version == 0) return;
  CConfigDatabase* database = GetConfigDatabase();
  IConfig* config = database ? database->GetConfig() : nullptr;
  if (!config) return;
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  ConfigRecord record;
  record.strVUNumber = account;
  // Only a stored version exactly one below moves. A stored 41 with a new 42 becomes 42, while a
  // stored 40 with a new 42 stays, leaving 41 to a change list.
  if (!config->GetConfigRecord(account, record) || record.ullSyncVersion + 1 != new_version) return;
  record.ullSyncVersion = new_version;
  record.strUserName = CurrentLogin::GetInstance()->GetUserName();
  config->SetConfigRecord(record, kConfigSyncVersion);
}

bool ReadStoredSyncVersion(uint64_t* version) {
  CConfigDatabase* database = GetConfigDatabase();
  IConfig* config = database ? database->GetConfig() : nullptr;
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  ConfigRecord record;
  if (!config || account.empty() || !config->GetConfigRecord(account, record)) return false;
  *version = record.ullSyncVersion;
  return true;
}
