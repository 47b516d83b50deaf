#pragma once

// The out-of-process downloader server ("Ferrow.Downloader.1", Morvanedl.exe): the decision
// whether the registered server may be used or ours must be installed (plain functions), and
// the COM link to a running server.

#include <windows.h>

#include <memory>
#include <string>

#include "transfer/DownloaderBackend.h"

namespace DiskTransfer {
namespace Download {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case and zero-padded.
std::wstring CanonicalClsidText(const GUID& clsid);
// Quotes stripped at both ends, lower-cased.
std::wstring NormaliseServerPath(const std::wstring& registered);
// The shared downloader folder: the common program files folder + "\Morvane\VUDownload", lower-cased.
std::wstring SharedDownloaderFolder(const std::wstring& commonProgramFiles);
// Our own server: the folder of the running program + "\Morvanedl.exe", lower-cased.
std::wstring OwnServerPath(const std::wstring& exePath);

// The registered server (normalised) may be used: it lies in the shared folder or is ours.
bool IsServerAcceptable(const std::wstring& registered, const std::wstring& sharedFolder, const std::wstring& own);
// Ours should be run with " -install": it exists, and the registered one is missing, empty,
// not a file, or neither in the shared folder nor ours.
bool ShouldInstallServer(bool ownExists, const std::wstring& registered, bool registeredExists,
                         const std::wstring& sharedFolder, const std::wstring& own);

// The machine's answers to the questions above.
std::wstring RegisteredServerPath();
std::wstring MachineSharedDownloaderFolder();
std::wstring MachineOwnServerPath();

// Creates the server, advises the event sink and registers this client; null on failure.
std::unique_ptr<IDownloaderBackend> ConnectDownloaderServer(Ferrow::DlCallBack* events, uint32_t clientId);

}  // namespace Download
}  // namespace DiskTransfer
