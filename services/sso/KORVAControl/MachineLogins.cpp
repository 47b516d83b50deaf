/*
 * Keeps the accounts logged in on this machine in a value store as one sealed, encoded list of
 * bags, most recent first and capped at kMaxMachineLogins entries. Every change loads the whole
 * list, edits it in memory and writes it all back through SaveMachineLogins; recording a login
 * also writes a fixed-size quick-login record for that account. Plain encoded bytes are wiped
 * after sealing or decoding.
 */
#include "services/sso/KORVAControl/MachineLogins.h"

#include <windows.h>

#include <cstring>

#include "services/sso/KORVAControl/AccountStore.h"
#include "services/sso/CappedText.h"
#include "services/sso/LoginControlKeys.h"

namespace korva {

const wchar_t kMachineLoginsValueName[] = L"KORVALogged";
const wchar_t kQuickLoginValueName[] = L"VUQuickLoginInfo";

namespace {

using namespace KTSSO::keys;

const size_t kMaxMachineLogins = 32;

utils::TComPtr<ILoginDataBag> ToBag(const MachineLogin& login) {
  utils::TComPtr<ILoginDataBag> bag = CLoginDataBag::Make();
  if (CLoginDataBag* b = CLoginDataBag::From(bag.get())) {
    b->PutNumber(kAccountUin, LoginValue::Kind::kDWord, login.account);
    b->PutText(kInAccountValue, login.account_text);
    b->PutText(kNickName, login.nickname);
    b->PutBytes(kServerCredential, login.remembered);
  }
  return bag;
}

// Fails when the bag is not one of this module's or lacks any of the four fields;
// LoadMachineLogins then skips that entry instead of failing the whole load.
bool FromBag(ILoginDataBag* bag, MachineLogin* login) {
  CLoginDataBag* b = CLoginDataBag::From(bag);
  return b && b->ReadNumber(kAccountUin, LoginValue::Kind::kDWord, &login->account) &&
         b->ReadString(kInAccountValue, &login->account_text) && b->ReadString(kNickName, &login->nickname) &&
         b->ReadBytes(kServerCredential, &login->remembered);
}

bool SaveMachineLogins(IValueStore* store, const std::vector<MachineLogin>& logins) {
  utils::TComPtr<ILoginAccountList> list = CLoginAccountList::Make();
  CLoginAccountList* items = CLoginAccountList::From(list.get());
  if (!items) return false;
  for (const MachineLogin& login : logins) items->AppendBag(ToBag(login).get());
  std::vector<uint8_t> plain = EncodeBagList(list.get());
  const bool saved = WriteSealedValue(store, kMachineLoginsValueName, plain);
  SecureZeroMemory(plain.data(), plain.size());
  return saved;
}

}  // namespace

std::vector<MachineLogin> LoadMachineLogins(IValueStore* store) {
  std::vector<MachineLogin> logins;
  std::vector<uint8_t> plain;
  utils::TComPtr<ILoginAccountList> list;
  // A missing value, a failed unseal or a failed decode all yield an empty list.
  if (ReadSealedValue(store, kMachineLoginsValueName, &plain) && DecodeBagList(plain, &list)) {
    CLoginAccountList* items = CLoginAccountList::From(list.get());
    for (size_t i = 0; items && i < items->size(); ++i) {
      MachineLogin login;
      if (FromBag(items->BagAt(i), &login)) logins.push_back(login);
    }
  }
  SecureZeroMemory(plain.data(), plain.size());
  return logins;
}

bool RecordMachineLogin(IValueStore* store, const MachineLogin& login) {
  std::vector<MachineLogin> logins = LoadMachineLogins(store);
  // Matches on the account number, so logging in again moves the entry to the front. Example: with
  // 32 entries and a new account, the list grows to 33 and the oldest is dropped.
  for (size_t i = 0; i < logins.size(); ++i) {
    if (logins[i].account == login.account) {
      logins.erase(logins.begin() + i);
      break;
    }
  }
  logins.insert(logins.begin(), login);
  if (logins.size() > kMaxMachineLogins) logins.resize(kMaxMachineLogins);
  // True only if both writes succeed; the quick-login record is not written when saving the list
  // fails.
  return SaveMachineLogins(store, logins) && store->Write(kQuickLoginValueName, BuildQuickLoginRecord(login));
}

// Matches on the account text, not the number, and removes only the first match; an unknown
// account returns false without writing.
bool ForgetMachineLogin(IValueStore* store, const std::wstring& account_text) {
  std::vector<MachineLogin> logins = LoadMachineLogins(store);
  for (size_t i = 0; i < logins.size(); ++i) {
    if (logins[i].account_text == account_text) {
      logins.erase(logins.begin() + i);
      return SaveMachineLogins(store, logins);
    }
  }
  return false;
}

bool FindMachineLogin(IValueStore* store, const std::wstring& account_text, MachineLogin* login) {
  const std::vector<MachineLogin> logins = LoadMachineLogins(store);
  for (const MachineLogin& candidate : logins) {
    // An empty text matches the first, most recent entry; otherwise either the stored text or the
    // account number in decimal matches.
    if (account_text.empty() || candidate.account_text == account_text ||
        std::to_wstring(candidate.account) == account_text) {
      *login = candidate;
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> BuildQuickLoginRecord(const MachineLogin& login) {
  // Starts zero-filled, so text shorter than its cap leaves the rest of its field zero; the
  // nickname goes at offset 0 capped by 20 and the account number's decimal text at offset 40
  // capped by 16.
  std::vector<uint8_t> record(kQuickLoginRecordSize, 0);
  CopyCappedText(login.nickname, 20, &record[0]);
  CopyCappedText(std::to_wstring(login.account), 16, &record[40]);
  record[72] = 2;
  return record;
}

}  // namespace korva
