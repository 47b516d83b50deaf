#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/sso/KORVAControl/ValueStore.h"

// The accounts logged in on this machine, as our login control keeps them for every program of
// the suite: each with the remembered credential that signs it on again without a password
// (quick login, ticket refresh). Kept sealed with the user's data protection in the control's
// value store, most recent first. Each login also leaves the suite's quick-login record
// ("VUQuickLoginInfo") naming the account. Any thread; each call reads or writes the store whole.
namespace korva {

struct MachineLogin {
  uint32_t account = 0;
  std::wstring account_text;
  std::wstring nickname;
  std::vector<uint8_t> remembered;
};

extern const wchar_t kMachineLoginsValueName[];   // "KORVALogged"
extern const wchar_t kQuickLoginValueName[];      // "VUQuickLoginInfo"
const size_t kQuickLoginRecordSize = 600;

std::vector<MachineLogin> LoadMachineLogins(IValueStore* store);
// Puts the login first, replacing an earlier one of the same account, and writes the
// quick-login record.
bool RecordMachineLogin(IValueStore* store, const MachineLogin& login);
// Forgets the login of the account text. True when there was one.
bool ForgetMachineLogin(IValueStore* store, const std::wstring& account_text);
// The login of an account text, or with an empty text the most recent one.
bool FindMachineLogin(IValueStore* store, const std::wstring& account_text, MachineLogin* login);

// The 600-byte quick-login record: the name as 20 wide characters at 0, the account number as
// wide decimal text (16 characters) at 40, the value 2 at 72.
std::vector<uint8_t> BuildQuickLoginRecord(const MachineLogin& login);

}  // namespace korva
