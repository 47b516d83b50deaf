#pragma once

#include <windows.h>

#include <string>

#include "services/sso/LoginControlInterfaces.h"

// Where the login-control link gets its control: our host window creates it from its ProgID,
// or, when that is not registered, from the file that the suite's sign-on component installed.
// GUI thread (COM initialised).
namespace KTSSO {

// What went wrong, as the number the user is shown ("登录控件创建失败，错误码[n]。").
enum LoginControlFailure : int {
  kLoginControlCreated = 0,
  kLoginControlNoHostWindow = 1,    // the empty host window could not be made
  kLoginControlFileNotFound = 2,
  kLoginControlNotInFile = 3,       // the file gave no control
  kLoginControlAttachFailed = 4,
  kLoginControlNoInterface = 5,     // the ProgID's control lacks the control interface
};

class ILoginControlSource {
 public:
  // Creates the control in a new host window below `parent`: kLoginControlCreated with both outs
  // set (the caller owns the window and one reference), else the failure (nothing left behind).
  virtual int CreateControl(HWND parent, HWND* host, ILoginControl** control) = 0;

 protected:
  ~ILoginControlSource() = default;
};

// The product's source: the ProgID through the host window, else the located file.
ILoginControlSource* HostedLoginControlSource();

// The control's file of a sign-on component install, below the Common Files folder:
// "Morvane\DIVER\<version>\Bin\KORVAControl.dll" when there is a version and that file exists,
// else "Morvane\DIVER\Bin\KORVAControl.dll" when that exists. One trailing separator of the folder is
// dropped; an empty folder finds nothing. Paths longer than 259 characters are cut.
bool LocateLoginControlFile(const std::wstring& version, const std::wstring& common_files, std::wstring* path);

// The component's version: HKEY_LOCAL_MACHINE "SOFTWARE\Morvane\DIVER" value "Version" when it
// is a REG_SZ of at least 7 bytes (and fits 260 bytes); empty otherwise.
std::wstring ReadSignOnComponentVersion();

// LocateLoginControlFile with the installed version and the machine's Common Files folder.
bool FindLoginControlFile(std::wstring* path);

// The control made by the class factory of the DLL at `path` (loaded when not yet loaded).
HRESULT CreateLoginControlFromFile(const std::wstring& path, ILoginControl** control);

}  // namespace KTSSO
