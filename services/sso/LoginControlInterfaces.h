#pragma once

#include <windows.h>
#include <oaidl.h>

// The login control's interfaces as the program calls them, shared by the login-control link
// and our own control (services/sso/KORVAControl). Each interface derives from IDispatch, so
// its first own operation sits at slot 7; the operations the program uses sit at the slots
// the control was built with, and the slots between them are reserved (they answer E_NOTIMPL).
//
// Keys are BSTRs. An account text is a BSTR for ticket requests and a plain wide string for a
// ticket refresh, so the control never asks a text for its BSTR length. Out interfaces come
// with one reference the caller releases. The control and every object it hands out live on
// the thread that created the control.

namespace KTSSO {

extern const CLSID CLSID_KORVACtrl;          // {83335675-FCF0-45CE-A9E6-38C150EFBE63}
extern const IID IID_ILoginControl;          // {0A6C2A84-5EFB-4DA0-9E79-3CD6709CE692}
extern const IID IID_ILoginDataBag;          // {DCE82D4D-D85A-473B-8E9A-A93D89EDAD72}: also the event's bag
extern const IID IID_ILoginBuffer;
extern const IID IID_ILoginAccountList;
extern const IID IID_ILoginAccountStore;

extern const wchar_t kLoginControlProgId[];   // "KORVAControl.KORVACtrl"
extern const wchar_t kLoginControlFileName[]; // "KORVAControl.dll"

#define KTSSO_RESERVED_SLOT(n) \
  virtual HRESULT STDMETHODCALLTYPE Reserved##n() { return E_NOTIMPL; }

struct ILoginBuffer;
struct ILoginAccountList;

// A byte buffer (a credential, a ticket).
struct ILoginBuffer : public IDispatch {
  KTSSO_RESERVED_SLOT(7)
  KTSSO_RESERVED_SLOT(8)
  KTSSO_RESERVED_SLOT(9)
  KTSSO_RESERVED_SLOT(10)
  KTSSO_RESERVED_SLOT(11)
  // 12: the bytes (valid until the buffer changes or is released); null when empty.
  virtual HRESULT STDMETHODCALLTYPE GetData(BYTE** data) = 0;
  // 13
  virtual HRESULT STDMETHODCALLTYPE GetSize(DWORD* size) = 0;
  // 14: replaces the bytes with a copy.
  virtual HRESULT STDMETHODCALLTYPE SetData(const BYTE* data, DWORD length) = 0;
};

// A typed key-value bag. A read fails (E_INVALIDARG) when the key is missing or holds a value
// of another type.
struct ILoginDataBag : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetBool(BSTR key, DWORD* value) = 0;      // 7
  virtual HRESULT STDMETHODCALLTYPE GetByte(BSTR key, BYTE* value) = 0;       // 8
  KTSSO_RESERVED_SLOT(9)
  KTSSO_RESERVED_SLOT(10)
  KTSSO_RESERVED_SLOT(11)
  virtual HRESULT STDMETHODCALLTYPE GetDWord(BSTR key, DWORD* value) = 0;     // 12
  virtual HRESULT STDMETHODCALLTYPE GetInt(BSTR key, LONG* value) = 0;        // 13
  virtual HRESULT STDMETHODCALLTYPE GetString(BSTR key, BSTR* value) = 0;     // 14
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(BSTR key, ILoginBuffer** value) = 0;  // 15
  KTSSO_RESERVED_SLOT(16)
  KTSSO_RESERVED_SLOT(17)
  KTSSO_RESERVED_SLOT(18)
  KTSSO_RESERVED_SLOT(19)
  KTSSO_RESERVED_SLOT(20)
  KTSSO_RESERVED_SLOT(21)
  KTSSO_RESERVED_SLOT(22)
  KTSSO_RESERVED_SLOT(23)
  KTSSO_RESERVED_SLOT(24)
  KTSSO_RESERVED_SLOT(25)
  KTSSO_RESERVED_SLOT(26)
  KTSSO_RESERVED_SLOT(27)
  KTSSO_RESERVED_SLOT(28)
  virtual HRESULT STDMETHODCALLTYPE PutBool(BSTR key, DWORD value) = 0;       // 29
  virtual HRESULT STDMETHODCALLTYPE PutByte(BSTR key, BYTE value) = 0;        // 30
  KTSSO_RESERVED_SLOT(31)
  virtual HRESULT STDMETHODCALLTYPE PutWord(BSTR key, WORD value) = 0;        // 32
  KTSSO_RESERVED_SLOT(33)
  virtual HRESULT STDMETHODCALLTYPE PutDWord(BSTR key, DWORD value) = 0;      // 34
  KTSSO_RESERVED_SLOT(35)
  virtual HRESULT STDMETHODCALLTYPE PutString(BSTR key, LPCWSTR value) = 0;   // 36
  // 37: the bag keeps a reference; null stores "no buffer".
  virtual HRESULT STDMETHODCALLTYPE PutBuffer(BSTR key, ILoginBuffer* value) = 0;
  KTSSO_RESERVED_SLOT(38)
  KTSSO_RESERVED_SLOT(39)
  virtual HRESULT STDMETHODCALLTYPE PutBag(BSTR key, ILoginDataBag* value) = 0;  // 40
  KTSSO_RESERVED_SLOT(41)
  KTSSO_RESERVED_SLOT(42)
  KTSSO_RESERVED_SLOT(43)
  KTSSO_RESERVED_SLOT(44)
  KTSSO_RESERVED_SLOT(45)
  KTSSO_RESERVED_SLOT(46)
  virtual HRESULT STDMETHODCALLTYPE GetBag(BSTR key, ILoginDataBag** value) = 0;        // 47
  virtual HRESULT STDMETHODCALLTYPE GetList(BSTR key, ILoginAccountList** value) = 0;   // 48
};

// An ordered list whose items are bags (saved accounts, logged-in accounts) or texts (an
// account's names).
struct ILoginAccountList : public IDispatch {
  KTSSO_RESERVED_SLOT(7)
  KTSSO_RESERVED_SLOT(8)
  KTSSO_RESERVED_SLOT(9)
  KTSSO_RESERVED_SLOT(10)
  KTSSO_RESERVED_SLOT(11)
  KTSSO_RESERVED_SLOT(12)
  KTSSO_RESERVED_SLOT(13)
  virtual HRESULT STDMETHODCALLTYPE GetStringAt(DWORD index, BSTR* value) = 0;  // 14
  KTSSO_RESERVED_SLOT(15)
  KTSSO_RESERVED_SLOT(16)
  KTSSO_RESERVED_SLOT(17)
  KTSSO_RESERVED_SLOT(18)
  KTSSO_RESERVED_SLOT(19)
  KTSSO_RESERVED_SLOT(20)
  KTSSO_RESERVED_SLOT(21)
  virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;  // 22
  KTSSO_RESERVED_SLOT(23)
  KTSSO_RESERVED_SLOT(24)
  KTSSO_RESERVED_SLOT(25)
  KTSSO_RESERVED_SLOT(26)
  KTSSO_RESERVED_SLOT(27)
  KTSSO_RESERVED_SLOT(28)
  KTSSO_RESERVED_SLOT(29)
  KTSSO_RESERVED_SLOT(30)
  KTSSO_RESERVED_SLOT(31)
  KTSSO_RESERVED_SLOT(32)
  KTSSO_RESERVED_SLOT(33)
  KTSSO_RESERVED_SLOT(34)
  KTSSO_RESERVED_SLOT(35)
  KTSSO_RESERVED_SLOT(36)
  KTSSO_RESERVED_SLOT(37)
  KTSSO_RESERVED_SLOT(38)
  KTSSO_RESERVED_SLOT(39)
  KTSSO_RESERVED_SLOT(40)
  KTSSO_RESERVED_SLOT(41)
  KTSSO_RESERVED_SLOT(42)
  KTSSO_RESERVED_SLOT(43)
  KTSSO_RESERVED_SLOT(44)
  KTSSO_RESERVED_SLOT(45)
  KTSSO_RESERVED_SLOT(46)
  KTSSO_RESERVED_SLOT(47)
  KTSSO_RESERVED_SLOT(48)
  KTSSO_RESERVED_SLOT(49)
  KTSSO_RESERVED_SLOT(50)
  KTSSO_RESERVED_SLOT(51)
  KTSSO_RESERVED_SLOT(52)
  // 53: inserts the bag before `index` (at the end when index is the count); the list keeps a
  // reference.
  virtual HRESULT STDMETHODCALLTYPE InsertAt(DWORD index, ILoginDataBag* item) = 0;
  KTSSO_RESERVED_SLOT(54)
  KTSSO_RESERVED_SLOT(55)
  KTSSO_RESERVED_SLOT(56)
  KTSSO_RESERVED_SLOT(57)
  KTSSO_RESERVED_SLOT(58)
  KTSSO_RESERVED_SLOT(59)
  virtual HRESULT STDMETHODCALLTYPE RemoveAt(DWORD index) = 0;  // 60
  KTSSO_RESERVED_SLOT(61)
  virtual HRESULT STDMETHODCALLTYPE GetItem(DWORD index, ILoginDataBag** item) = 0;  // 62
};

// The control's store of saved-account lists, one list per service.
struct ILoginAccountStore : public IDispatch {
  KTSSO_RESERVED_SLOT(7)
  KTSSO_RESERVED_SLOT(8)
  KTSSO_RESERVED_SLOT(9)
  KTSSO_RESERVED_SLOT(10)
  KTSSO_RESERVED_SLOT(11)
  KTSSO_RESERVED_SLOT(12)
  KTSSO_RESERVED_SLOT(13)
  KTSSO_RESERVED_SLOT(14)
  KTSSO_RESERVED_SLOT(15)
  KTSSO_RESERVED_SLOT(16)
  KTSSO_RESERVED_SLOT(17)
  // 18: the service's saved list (kind 3); an empty list when nothing is saved.
  virtual HRESULT STDMETHODCALLTYPE LoadList(DWORD kind, DWORD service_id, ILoginAccountList** list) = 0;
  KTSSO_RESERVED_SLOT(19)
  // 20: replaces the service's saved list with this one.
  virtual HRESULT STDMETHODCALLTYPE SaveList(DWORD kind, DWORD service_id, ILoginAccountList* list) = 0;
};

// The control itself.
struct ILoginControl : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE CreateDataBag(ILoginDataBag** bag) = 0;              // 7
  virtual HRESULT STDMETHODCALLTYPE CreateBuffer(ILoginBuffer** buffer) = 0;             // 8
  virtual HRESULT STDMETHODCALLTYPE CreateAccountList(ILoginAccountList** list) = 0;     // 9
  // 10: negative when the control refuses the initialisation bag.
  virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD reserved, ILoginDataBag* init) = 0;
  // 11: 0 on success; `out` may be null when the operation gives nothing back.
  virtual HRESULT STDMETHODCALLTYPE DoOperation(DWORD code, ILoginDataBag* in, ILoginDataBag** out) = 0;
  // 12: 0 when the request was sent; the outcome arrives later as an event.
  virtual HRESULT STDMETHODCALLTYPE RequestTicket(LPCWSTR account, DWORD credential_kind, ILoginBuffer* credential,
                                                  ILoginDataBag* request) = 0;
  // 13: the sink gets Invoke(0, one VT_DISPATCH argument: the event) on the control's thread.
  virtual HRESULT STDMETHODCALLTYPE SetEventSink(IDispatch* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAccountStore(ILoginAccountStore** store) = 0;    // 14
};

#undef KTSSO_RESERVED_SLOT

// Operation codes of DoOperation.
enum LoginOperation : DWORD {
  kOperationListLoggedAccounts = 1,  // out bag: "PVALIST"
  kOperationLogoutAccount = 2,       // in bag: "strSSO_In_Params_strInAccountValue"
  kOperationSetOptions = 5,          // in bag: "bKORVACtrl_DoOpt_bNeedUIPopupNotify"
};

// Credential kinds of RequestTicket.
enum LoginCredentialKind : DWORD {
  kCredentialQuickLogin = 0,    // an account already logged in on the machine, or a refresh
  kCredentialPasswordBlock = 2, // the 16-byte block of the secure password edit
  kCredentialSaved = 4,         // a credential the server returned with an earlier ticket
};

// Event codes ("nKORVA_EventSink_nEVENTCode").
enum LoginEventCode : LONG {
  KORVA_RESULT_ERROR_MUST_EXIT = -3,
  KORVA_RESULT_ERROR_RETURN_TO_LOGINUI = -2,
  KORVA_RESULT_INIT_FAILED = -1,
  KORVA_RESULT_GET_TICKET_OK = 2,
  KORVA_RESULT_TICKET_UPDATED = 3,
  KORVA_RESULT_UI_POPUP_NOTIFY = 4,
  KORVA_RESULT_LOGGED_LIST_CHANGED = 5,
  KORVA_RESULT_TICKET_TIMED_OUT = 6,
};

// The popup code of a popup event ("nKORVA_Event_UIPopup_nEventCode") that announces an error
// popup.
const LONG KORVA_UI_POPUP_ERROR_OCCUR = 4;

// Services.
const DWORD kLumoServiceId = 0x6000521;       // this program's service
const DWORD kInitialServiceId = 0x6000501;    // the link's value before Initialize
const DWORD kWebTicketServiceId = 0x1000201;  // the web-ticket service
const DWORD kSavedListKind = 3;               // kind argument of LoadList and SaveList

}  // namespace KTSSO
