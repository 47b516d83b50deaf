// The link's saved-account and logged-in-account operations: what the program writes into the
// control's saved entries after a ticket arrives and reads back for the login windows.
#include <windows.h>
#include <oleauto.h>

#include <cstring>

#include "services/sso/CappedText.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/SSOLog.h"

namespace KTSSO {
namespace {

const BYTE kNoCredentialType = 2;

// The saved entry's credential type and credential; the type is 0 when the entry has none.
void ReadSavedCredential(const CLoginBag& entry, BYTE* type, LoginBufferPtr* credential) {
  *type = 0;
  entry.GetByte(keys::kSavedCredentialType, type);
  entry.GetBuffer(keys::kSavedCredential, credential);
}

// Account texts compare as the control compares BSTRs: under the user's locale without flags,
// so case counts.
bool SameAccountText(const std::wstring& a, const wchar_t* b) {
  // Both BSTRs must be made; a failed allocation counts as a mismatch.
  CScopedBstr left(a.c_str());
  CScopedBstr right(b);
  return left && right && VarBstrCmp(left.get(), right.get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

}  // namespace

void CKTSSOEventConnectPoint::ReleaseSavedCredential() { saved_credential_.Reset(); }

// Scans the saved list for the stored account number, skipping entries that cannot be read or lack
// a number. Returns the first match's index, or -1 when there is none.
long CKTSSOEventConnectPoint::FindSavedEntry(uint32_t account_number) {
  const DWORD count = LoginListCount(saved_list_.get());
  for (DWORD i = 0; i < count; ++i) {
    CLoginBag entry;
    DWORD number = 0;
    if (LoginListItem(saved_list_.get(), i, &entry) == S_OK && entry &&
        entry.GetDWord(keys::kAccountUin, &number) == S_OK && number == account_number) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Writes the whole saved list back through the control's account store under this link's service
// id. Returns false when the control, store or list is missing, or when SaveList does not return
// S_OK.
bool CKTSSOEventConnectPoint::SaveSavedList() {
  utils::TComPtr<ILoginAccountStore> store;
  if (!control_ || FAILED(control_->GetAccountStore(store.Receive())) || !store || !saved_list_) return false;
  return store->SaveList(kSavedListKind, service_id_, saved_list_.get()) == S_OK;
}

void CKTSSOEventConnectPoint::SaveCreditalBuf(const CLoginBag& event) {
  SSO_LINK_LOG(L"*** CKTSSOEventConnectPoint::SaveCreditalBuf ***");
  // The old bytes are wiped and the length zeroed first, so every early exit leaves no credential
  // rather than a stale one.
  SecureZeroMemory(credential_, sizeof(credential_));
  credential_length_ = 0;
  LoginBufferPtr buffer;
  BYTE type = 0;
  event.GetByte(keys::kServerCredentialType, &type);
  if (event.GetBuffer(keys::kServerCredential, &buffer) == S_OK && buffer) {
    SSO_LINK_LOG(L"从服务器返回的结果中大票数据指针不为空");
    const DWORD size = LoginBufferSize(buffer.get());
    if (size > 0) {
      SSO_LINK_LOG(L"从服务器返回的结果中大票数据长度为：%d", size);
      // A credential longer than the buffer is not kept at all.
      std::vector<uint8_t> bytes;
      // The credential is kept only when it fits kCredentialCapacity and the read returns exactly
      // the reported size; at capacity plus one, credential_length_ stays 0.
      if (size <= kCredentialCapacity && ReadLoginBuffer(buffer.get(), &bytes) && bytes.size() == size) {
        std::memcpy(credential_, bytes.data(), size);
        credential_length_ = size;
        SSO_LINK_LOG(L"从服务器返回结果中取得票据保存到buf成功");
      }
      // The temporary copy is wiped whether or not it was kept.
      SecureZeroMemory(bytes.data(), bytes.size());
    }
  }
  SSO_LINK_LOG(L"*** CKTSSOEventConnectPoint::SaveCreditalBuf ***");
}

// Runs after a ticket arrives. It keeps the service info's credential when the password is to be
// remembered, builds a saved entry for the account and writes the list to the store. Returns FALSE
// when the service info, control, store or list cannot be had, or when the save fails.
BOOL CKTSSOEventConnectPoint::SaveSSOInfoWhenGetSTOK(const CLoginBag& event, const wchar_t* account,
                                                      uint32_t account_number) {
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::SaveSSOInfoWhenGetSTOK **");
  CLoginBag info;
  utils::TComPtr<ILoginAccountStore> store;
  if (event.GetBag(keys::kServiceInfo, &info) != S_OK || !info || !control_ ||
      FAILED(control_->GetAccountStore(store.Receive())) || !store) {
    return FALSE;
  }
  if (remember_password_) {
    SSO_LINK_LOG(L"CKTSSOEventConnectPoint::SaveSSOInfoWhenGetSTOK:从返回结果中得到TGTGT.");
    info.GetBuffer(keys::kServerCredential, &saved_credential_);
    BYTE type = kNoCredentialType;
    // The type changes only when the bag carries one; otherwise credential_type_ keeps its earlier
    // value.
    if (info.GetByte(keys::kServerCredentialType, &type) == S_OK) credential_type_ = type;
  } else {
    credential_type_ = kNoCredentialType;
  }
  if (saved_credential_) {
    SSO_LINK_LOG(L"账号：%d 从服务器得到的凭证结果:密保类型：%d，凭证信息不为空", account_number, credential_type_);
  } else {
    SSO_LINK_LOG(L"账号：%d 从服务器得到的凭证结果:密保类型：%d，凭证信息为空", account_number, credential_type_);
  }

  CLoginBag entry;
  if (FAILED(CLoginBag::Create(control_.get(), &entry))) return FALSE;
  entry.PutString(keys::kSavedAccountValue, account);
  entry.PutString(keys::kNickName, ticket_.account.nickname);
  entry.PutDWord(keys::kAccountUin, account_number);
  entry.PutBool(keys::kSavedPassword, remember_password_);
  // Without a remembered password the entry holds only the account text, nickname, number and
  // flag, with no credential type or credential.
  if (remember_password_) {
    entry.PutByte(keys::kSavedCredentialType, credential_type_);
    if (saved_credential_) entry.PutBuffer(keys::kSavedCredential, saved_credential_.get());
  }
  if (saved_credential_) {
    SSO_LINK_LOG(L"账号:%d,保存到DB文件的,是否有密码: %d, 密保类型：%d，凭证信息不为空", account_number,
                 remember_password_, credential_type_);
  } else {
    SSO_LINK_LOG(L"账号:%d,保存到DB文件的,是否有密码: %d, 密保类型：%d，凭证信息为空", account_number,
                 remember_password_, credential_type_);
  }

  // The list is created on the first save when none was loaded.
  if (!saved_list_ && (FAILED(control_->CreateAccountList(saved_list_.Receive())) || !saved_list_)) return FALSE;
  // Removing and then inserting at 0 keeps one entry per number, latest login first. For example,
  // logging in with the third entry's account moves that entry to index 0.
  const long existing = FindSavedEntry(account_number);
  if (existing >= 0) saved_list_->RemoveAt(static_cast<DWORD>(existing));
  saved_list_->InsertAt(0, entry.get());
  const bool saved = store->SaveList(kSavedListKind, service_id_, saved_list_.get()) == S_OK;
  SSO_LINK_LOG(saved ? L"Save SSO sucess" : L"Save SSO failed");
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::SaveSSOInfoWhenGetSTOK **");
  return saved ? TRUE : FALSE;
}

// Appends one item per readable entry that IsValid accepts, without clearing accounts first;
// always returns TRUE.
BOOL CKTSSOEventConnectPoint::GetSavedAccountList(std::vector<SSOSavedAccountInfo>* accounts) {
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::GetSavedAccountList **");
  const DWORD count = LoginListCount(saved_list_.get());
  for (DWORD i = 0; i < count; ++i) {
    CLoginBag entry;
    if (LoginListItem(saved_list_.get(), i, &entry) != S_OK || !entry) continue;
    SSOSavedAccountInfo info;
    std::wstring text;
    if (entry.GetString(keys::kSavedAccountValue, &text) == S_OK) info.account.SetAccountText(text.c_str());
    BYTE type = 0;
    LoginBufferPtr credential;
    ReadSavedCredential(entry, &type, &credential);
    // saved_password is set only with a nonzero type and a non-empty credential, so a flag without
    // a credential reads as not saved.
    if (type != 0 && LoginBufferSize(credential.get()) > 0) {
      DWORD saved = 0;
      entry.GetBool(keys::kSavedPassword, &saved);
      info.saved_password = saved ? 1 : 0;
    }
    entry.GetByte(keys::kAccountType, &info.account.account_type);
    DWORD number = 0;
    if (entry.GetDWord(keys::kAccountUin, &number) == S_OK) info.account.account_number = number;
    std::wstring nickname;
    if (entry.GetString(keys::kNickName, &nickname) == S_OK) info.account.SetNickname(nickname.c_str());
    if (info.account.IsValid()) accounts->push_back(info);
  }
  return TRUE;
}

// Keeps the entry but clears its password: the flag goes off, the type becomes kNoCredentialType
// and the credential a null buffer, and then the list is saved. The link's in-memory credential is
// dropped too, whichever account it came from. Returns FALSE when no entry has that number.
BOOL CKTSSOEventConnectPoint::RemoveSavedAccountPsw(uint32_t account_number) {
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::RemoveSavedAccountPsw **");
  const long index = FindSavedEntry(account_number);
  if (index < 0) return FALSE;
  CLoginBag entry;
  if (LoginListItem(saved_list_.get(), static_cast<DWORD>(index), &entry) != S_OK || !entry) return FALSE;
  ReleaseSavedCredential();
  credential_type_ = kNoCredentialType;
  entry.PutBool(keys::kSavedPassword, 0);
  entry.PutByte(keys::kSavedCredentialType, kNoCredentialType);
  entry.PutBuffer(keys::kSavedCredential, nullptr);
  return SaveSavedList() ? TRUE : FALSE;
}

// Deletes the first entry with that number and saves. Returns FALSE when none matches, the removal
// fails or the save fails.
BOOL CKTSSOEventConnectPoint::RemoveSavedAccount(uint32_t account_number) {
  SSO_LINK_LOG(L"** CKTSSOEventConnectPoint::RemoveSavedAccount **");
  const long index = FindSavedEntry(account_number);
  if (index < 0) return FALSE;
  if (FAILED(saved_list_->RemoveAt(static_cast<DWORD>(index)))) return FALSE;
  return SaveSavedList() ? TRUE : FALSE;
}

// Loads the saved entry whose account text matches into the link for the next login. Returns TRUE
// for any match, even without a credential, and *found then says whether a usable credential was
// loaded. Returns FALSE on a null account or no match, with remember_password_ left 0.
BOOL CKTSSOEventConnectPoint::FindAppConfig(const wchar_t* account, BOOL* found) {
  if (found) *found = FALSE;
  if (!account) return FALSE;
  // Only the matched entry's credential may be used: whatever an earlier login left is dropped
  // first, so a credential is never sent for another account.
  ReleaseSavedCredential();
  credential_type_ = kNoCredentialType;
  remember_password_ = 0;
  const DWORD count = LoginListCount(saved_list_.get());
  for (DWORD i = 0; i < count; ++i) {
    CLoginBag entry;
    std::wstring text;
    if (LoginListItem(saved_list_.get(), i, &entry) != S_OK || !entry ||
        entry.GetString(keys::kSavedAccountValue, &text) != S_OK || !SameAccountText(text, account)) {
      continue;
    }
    DWORD saved = 0;
    // This applies the same test GetSavedAccountList uses: the flag set, a nonzero type and a
    // non-empty buffer.
    if (entry.GetBool(keys::kSavedPassword, &saved) == S_OK && saved) {
      BYTE type = 0;
      LoginBufferPtr credential;
      ReadSavedCredential(entry, &type, &credential);
      if (type != 0 && LoginBufferSize(credential.get()) > 0) {
        credential_type_ = type;
        remember_password_ = 1;
        saved_credential_ = credential;
      }
    }
    // The stored text, not the caller's, goes into found_account_text_, with
    // SSOAccountInfo::kTextCapacity as the limit.
    CopyCappedText(text, SSOAccountInfo::kTextCapacity, found_account_text_);
    SSO_LINK_LOG(L"FindAppConfig sucess.");
    if (found) *found = remember_password_ ? TRUE : FALSE;
    return TRUE;
  }
  return FALSE;
}

void CKTSSOEventConnectPoint::GetLoggedAccountList() {
  // Cleared first, so no control, an uninitialized link or any failed step leaves the list empty.
  logged_accounts_.clear();
  if (!control_ || !initialized_) return;
  CLoginBag out;
  if (control_->DoOperation(kOperationListLoggedAccounts, nullptr, out.Receive()) != S_OK || !out) return;
  LoginListPtr list;
  if (out.GetList(keys::kLoggedAccountList, &list) != S_OK || !list) return;
  const DWORD count = LoginListCount(list.get());
  for (DWORD i = 0; i < count; ++i) {
    CLoginBag item;
    if (LoginListItem(list.get(), i, &item) != S_OK || !item) continue;
    SSOAccountInfo info;
    item.GetByte(keys::kAccountType, &info.account_type);
    DWORD number = 0;
    item.GetDWord(keys::kAccountUin, &number);
    info.account_number = number;
    // Text and nickname are read only for a nonzero number; the account text is the first string
    // of the item's value list.
    if (number > 0) {
      LoginListPtr names;
      std::wstring text;
      if (item.GetList(keys::kAccountValueList, &names) == S_OK && LoginListString(names.get(), 0, &text) == S_OK) {
        info.SetAccountText(text.c_str());
      }
      std::wstring nickname;
      if (item.GetString(keys::kNickName, &nickname) == S_OK) info.SetNickname(nickname.c_str());
    }
    // IsValid alone decides which items are kept.
    if (info.IsValid()) logged_accounts_.push_back(info);
  }
}

}  // namespace KTSSO
