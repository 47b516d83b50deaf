/*
 * Prepares a machine so the program starts signed in. PrepareSignedInStart writes the server
 * endpoints and the install folder to the registry, registers the login control's DLL, signs the
 * account on once through that control, and then writes the Config table through BindAccountRow.
 * The steps run in that order and stop at the first failure, and whatever earlier steps wrote
 * stays in place. Sign-on runs in a COM apartment on the calling thread, with a hidden popup as
 * the control's parent, and pumps messages until SignOnListener records an outcome or 30 seconds
 * pass.
 */
#include "tools/lumorun/RunSeed.h"

#include <objbase.h>

#include "Util/CodePage.h"
#include "Util/Digest.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/RegistryValue.h"
#include "Util/SuiteRegistry.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "services/sso/IKTSSONotify.h"
#include "services/sso/LoginControlInterfaces.h"
#include "services/sso/SSOEventConnectPoint.h"

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\Morvane\\Halvix\\Lumo";
const DWORD kSignOnWaitMs = 30000;

bool Fail(std::wstring* error, const std::wstring& what) {
  if (error) *error = what;
  return false;
}

// Appends a backslash unless one is already last: "C:\Lumo" becomes "C:\Lumo\", "C:\Lumo\" stays
// as it is, and an empty string stays empty.
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

// The endpoints and the install folder, as a deployment would set them.
bool WriteSettings(const RunSeedOptions& options) {
  auto write = [](const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    return WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, kSharedMachineView);
  };
  // One server address serves all four endpoints; the && chain stops at the first failed write,
  // and the values written before it stay.
  return write(kProductKey, L"MainServerHost", options.server) &&
         write(kProductKey, L"HeartbeatServerHost", options.server) &&
         write(kSuiteRegistryKey, L"SignOnServerHost", options.server) &&
         write(kSuiteRegistryKey, L"AccountServiceHost", options.server) &&
         write(kSuiteRegistryKey, L"InstallDir", WithSlash(options.program_folder));
}

// What the sign-on component's installer does: the control's class registered for the machine.
bool RegisterLoginControl(const std::wstring& program_folder) {
  HMODULE module = LoadLibraryW((WithSlash(program_folder) + L"KORVAControl.dll").c_str());
  if (!module) return false;
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  const auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  // Only S_OK counts as success; a missing export or any other result, S_FALSE included, fails.
  const bool ok = reg && reg() == S_OK;
  FreeLibrary(module);
  return ok;
}

// Receives the control's notifications. outcome changes only on a successful notification that
// carries the ticket code or a negative code, so any other event leaves the wait running.
class SignOnListener : public KTSSO::IKTSSONotify {
 public:
  HRESULT OnSSONotify(HRESULT result, LONG event_code, DWORD) override {
    if (SUCCEEDED(result) && (event_code == KTSSO::KORVA_RESULT_GET_TICKET_OK || event_code < 0)) outcome = event_code;
    return S_OK;
  }
  LONG outcome = 0;  // 0 while waiting; the ticket or a failure's code
};

// Signs the account on once with its password, as the login window does: the link keeps it
// among the saved accounts with the credential the server remembered.
bool SignOnOnce(const RunSeedOptions& options, std::wstring* error) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!parent) return Fail(error, L"no window for the login control");
  bool ok = false;
  {
    KTSSO::CKTSSOEventConnectPoint link;
    SignOnListener listener;
    if (!link.Initialize(parent, &listener)) {
      Fail(error, L"the login control did not start");
    } else {
      const std::string utf8 = options.password;
      uint8_t block[kMd5DigestSize];
      ComputeMd5(utf8.data(), utf8.size(), block);
      link.set_popup_allowed(0);
      if (!link.RequestST(std::to_wstring(options.account).c_str(), block)) {
        Fail(error, L"the login control refused the request");
      } else {
        const DWORD start = GetTickCount();
        // Waits in 50 ms slices and pumps this thread's messages so the control's notifications
        // reach the listener; the unsigned subtraction keeps the 30 s limit correct when
        // GetTickCount wraps.
        while (listener.outcome == 0 && GetTickCount() - start < kSignOnWaitMs) {
          MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        // Only the ticket code succeeds; 0 means the wait ran out, and a negative code means a
        // refusal.
        ok = listener.outcome == KTSSO::KORVA_RESULT_GET_TICKET_OK;
        if (!ok) {
          Fail(error, listener.outcome == 0 ? L"no answer from the sign-on service"
                                            : L"the sign-on service refused the account or password");
        }
      }
      link.Uninitialize();
    }
  }
  DestroyWindow(parent);
  return ok;
}

}  // namespace

bool BindAccountRow(const std::wstring& database_path, const RunSeedOptions& options, std::wstring* bound_folder) {
  CConfigDatabase database(database_path);
  IConfig* config = database.GetConfig();
  if (!config) return false;
  ConfigRecord row;
  const std::wstring account = std::to_wstring(options.account);
  const bool known = config->GetConfigRecord(account, row) != FALSE;
  if (!known) {
    row = ConfigRecord();
    row.strVUNumber = account;
  }
  // A folder the account has is the user's choice (a move through the settings window among
  // them): binding the given one again would take everything down into it.
  const bool bind = options.rebind_folder || row.strLocalPath.empty();
  if (bind) {
    // The folder is made only when it is being bound and is missing, so a folder the row keeps is
    // never made here and a gone folder stays gone. Example: stored "D:\moved" with rebind false
    // gives bind false, nothing is made, and "D:\moved" is reported.
    if (!DirectoryExists(FilePath(options.sync_folder)) && !CreateDirectoryTree(FilePath(options.sync_folder))) {
      return false;
    }
    row.strLocalPath = options.sync_folder;
  }
  if (bound_folder) *bound_folder = row.strLocalPath;
  // A count above zero is kept; only zero is raised to 1, which marks the account as having signed
  // in here.
  if (row.uiLoginCount == 0) row.uiLoginCount = 1;
  // For a known row only the path and count columns are updated, and its other columns stay as
  // stored; a new row is added whole.
  if (!(known ? config->SetConfigRecord(row, kConfigLocalPath | kConfigLoginCount) : config->AddConfigRecord(row))) {
    return false;
  }
  ConfigRecord common;
  const bool have_common = config->GetConfigRecord(L"0", common) != FALSE;
  if (common.uiLoginCount == 0) common.uiLoginCount = 1;
  return have_common ? config->SetConfigRecord(common, kConfigLoginCount) != FALSE
                     : config->AddConfigRecord(common) != FALSE;
}

bool PrepareSignedInStart(const RunSeedOptions& options, std::wstring* error, std::wstring* bound_folder) {
  // Account 0 is refused; it would also name the same row as the common "0" row that
  // BindAccountRow writes.
  if (options.server.empty() || options.account == 0 || options.sync_folder.empty() || options.program_folder.empty()) {
    return Fail(error, L"server, account, folder and program folder are needed");
  }
  if (!WriteSettings(options)) return Fail(error, L"the settings could not be written");
  if (!RegisterLoginControl(options.program_folder)) return Fail(error, L"KORVAControl.dll could not be registered");
  // SUCCEEDED also covers S_FALSE on a thread that is already initialized, so each successful call
  // is paired with CoUninitialize. A failure, such as a different apartment model, skips the
  // uninitialize, but sign-on is still tried.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool signed_on = SignOnOnce(options, error);
  if (SUCCEEDED(com)) CoUninitialize();
  if (!signed_on) return false;
  if (!BindAccountRow(ConfigDatabasePath(), options, bound_folder)) {
    return Fail(error, L"the Config table could not be written, or the sync folder made");
  }
  return true;
}
