/*
 * Holds the text keys of the login control's bags, grouped by the bag they are read from or
 * written to: initialisation, options, ticket request, event, saved-account entry and logged-in
 * list. Each value must match the control's key exactly, because a bag read fails on a missing
 * key.
 */
#pragma once

// The keys of the login control's bags, shared by the login-control link and our own control.
namespace KTSSO {
namespace keys {

// Initialisation bag.
constexpr wchar_t kInitAppName[] = L"strKORVACtrl_Init_strAppName";
// Written with PutDWord during initialisation; the service id goes here.
constexpr wchar_t kInitServiceId[] = L"dwKORVACtrl_Init_dwServiceID";
constexpr wchar_t kInitServicePL[] = L"dwKORVACtrl_Init_dwServicePL";
constexpr wchar_t kInitAppClientVersion[] = L"dwKORVACtrl_Init_dwAppClientVer";
// Options (operation 5).
constexpr wchar_t kOptionNeedPopupNotify[] = L"bKORVACtrl_DoOpt_bNeedUIPopupNotify";

// Request bag.
constexpr wchar_t kSpecifyLoginData[] = L"dataSpecifyLoginData";
// Set to 1 with PutBool inside the bag stored under kSpecifyLoginData for every ticket request.
constexpr wchar_t kRememberPasswordLogin[] = L"bRememberPwdLogin";
constexpr wchar_t kProxyData[] = L"dataProxyData";
constexpr wchar_t kProxyAddress[] = L"strProxy_Addr";
// The port is written with PutWord, so it must fit 16 bits.
constexpr wchar_t kProxyPort[] = L"wProxy_Port";
constexpr wchar_t kProxyUserName[] = L"strProxy_UserName";
constexpr wchar_t kProxyPassword[] = L"strProxy_Password";
constexpr wchar_t kProxyDomain[] = L"strProxy_Domain";
// Written with PutByte as the control's proxy type.
constexpr wchar_t kProxyType[] = L"cProxy_Type";

// Event bag.
constexpr wchar_t kEventCode[] = L"nKORVA_EventSink_nEVENTCode";
constexpr wchar_t kInServiceId[] = L"dwSSO_In_Params_dwInServiceID";
constexpr wchar_t kInAccountValue[] = L"strSSO_In_Params_strInAccountValue";
// Read with GetDWord and compared with the current account number when a ticket update arrives.
constexpr wchar_t kAccountUin[] = L"dwSSO_Account_dwAccountUin";
constexpr wchar_t kAccountType[] = L"cSSO_Account_cAccountType";
constexpr wchar_t kNickName[] = L"strSSO_Account_strNickName";
constexpr wchar_t kServiceInfo[] = L"SSO_Account_ServiceInfo";
constexpr wchar_t kServiceTicket[] = L"bufServiceTicket";
// The key is kept only when its buffer holds exactly the number of bytes of the receiving field.
constexpr wchar_t kServiceKey[] = L"buf16bytesGTKey_ST";
constexpr wchar_t kAllowWebTicket[] = L"bAllowTrelk";
constexpr wchar_t kWebServiceTicket[] = L"bufServiceTicketHttp";
constexpr wchar_t kServerCredential[] = L"bufSSO_Account_S2SC";
constexpr wchar_t kServerCredentialType[] = L"cSSO_Account_S2SCType";
constexpr wchar_t kErrorType[] = L"nSSO_Result_nErrorType";
constexpr wchar_t kErrorCode[] = L"dwErrorCode";
constexpr wchar_t kPopupCode[] = L"nKORVA_Event_UIPopup_nEventCode";
// Written back into the popup event's own bag to keep the control's popup from showing.
constexpr wchar_t kPopupDontShow[] = L"bKORVA_Event_UIPopup_Return_bDontPopup";

// Saved-account entry.
constexpr wchar_t kSavedAccountValue[] = L"strAccountValue";
constexpr wchar_t kSavedPassword[] = L"bSavedPwd";
constexpr wchar_t kSavedCredentialType[] = L"cSCT";
constexpr wchar_t kSavedCredential[] = L"pSC";

// Logged-in accounts (operation 1).
constexpr wchar_t kLoggedAccountList[] = L"PVALIST";
constexpr wchar_t kAccountValueList[] = L"SSO_Account_AccountValueList";

}  // namespace keys
}  // namespace KTSSO
