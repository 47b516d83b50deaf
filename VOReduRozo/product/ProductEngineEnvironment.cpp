// The running program's engine environment. Kept out of lumo_engine because it links
// LumoTransfer (the engine's tests give environments of their own and need no DLL).

#include "VOReduRozo/engine/EngineEnvironment.h"

#include <mutex>

#include "Util/ProgramFolder.h"
#include "Util/Settings.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "VOReduRozo/syncfolder/DefaultSyncFolder.h"
#include "VOReduRozo/engine/UploadEngineRegistration.h"
#include "network/client/RemoteInterfaceClient.h"
#include "services/identity/MachineId.h"
#include "services/report/CommandReportSink.h"
#include "services/report/ReportMgr.h"

namespace {

// Returns the process-wide remote client. call_once gives it the command report sink on the first
// call only, so later calls from any thread neither replace the sink nor race to set it.
DiskNetWork::IRemoteInterface* ProductRemote() {
  static std::once_flag once;
  DiskNetWork::CRemotInterface* client = DiskNetWork::CRemotInterface::GetInstance();
  std::call_once(once, [client] { client->SetReportSink(MakeCommandReportSink(CReportMgr::Instance())); });
  return client;
}

}  // namespace

// Builds the environment that CKTSycnDisk::CreateInstance hands to its overload. Each field is a
// callback into the running program's own services, so an engine given a different
// EngineEnvironment runs without them.
EngineEnvironment ProductEngineEnvironment() {
  EngineEnvironment environment;
  environment.programFolder = RunningProgramFolder();
  // Copied out once so the registration lambda can capture the folder by value. It then stays
  // valid after environment is returned.
  const std::wstring folder = environment.programFolder;
  environment.remote = &ProductRemote;
  environment.createTransferMgr = [] { return CreateDiskTransferMgr(); };
  environment.destroyTransferMgr = [] { DestroyDiskTransferMgr(); };
  environment.registerUploadEngine = [folder] { EnsureUploadEngineRegistered(folder); };
  environment.installShellIntegration = [] { InstallShellIntegration(); };
  // Turns GetSeqID's BOOL into a bool: true whenever it returned anything but FALSE.
  environment.machineId = [](uint8_t id[16]) { return GetSeqID(id) != FALSE; };
  environment.addNamespaceEntry = [](const NamespaceEntry& entry) { AddNamespaceEntry(entry); };
  environment.removeNamespaceEntry = [](const NamespaceEntry& entry) { RemoveNamespaceEntry(entry); };
  environment.defaultSyncFolder = &DefaultSyncFolder;
  // Fills all four outputs from settings each time it is called. Every pointer is written through,
  // so none may be null.
  environment.endpoints = [](std::wstring* host, uint32_t* port, std::wstring* heartbeat_host,
                             uint32_t* heartbeat_port) {
    *host = settings::MainServerHost();
    *port = settings::MainServerPort();
    *heartbeat_host = settings::HeartbeatServerHost();
    *heartbeat_port = settings::HeartbeatServerPort();
  };
  return environment;
}

HRESULT CKTSycnDisk::CreateInstance() { return CreateInstance(ProductEngineEnvironment()); }
