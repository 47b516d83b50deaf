#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/shell/ShellInstaller.h"

// What the engine object reaches outside the engine: the protocol client, the transfer manager,
// the upload engine's registration, the shell integration, the machine's identity and the
// default sync folder. The program uses the one made by ProductEngineEnvironment()
// (VOReduRozo/product/, library lumo_engine_product, which links LumoTransfer); tests give
// their own. A member left empty does nothing (or yields nothing).
struct EngineEnvironment {
  // The program's own folder, with a trailing '\': the icons are "res\..." beneath it.
  std::wstring programFolder;

  // The protocol client (the process-wide one in the program). Called on thread 1.
  std::function<IDiskRemote*()> remote;
  // The transfer manager, made once by CreateInstance, and its end (the GUI's shut-down).
  std::function<IDiskTransferMgr*()> createTransferMgr;
  std::function<void()> destroyTransferMgr;
  // Makes sure the external upload engine is registered (CreateInstance, GUI thread).
  std::function<void()> registerUploadEngine;
  // The install step of the shell integration (CreateInstance).
  std::function<void()> installShellIntegration;
  // The 16 bytes that identify this machine to the service; false when unknown (zeros are sent).
  std::function<bool(uint8_t id[16])> machineId;
  // The sync folder's entry in Explorer's computer namespace (thread 1).
  std::function<void(const NamespaceEntry&)> addNamespaceEntry;
  std::function<void(const NamespaceEntry&)> removeNamespaceEntry;
  // The sync folder of an account that has none yet ("<drive>:\Lumo", see DefaultSyncFolder.h).
  std::function<std::wstring()> defaultSyncFolder;
  // Offline change detection over (sync folder, cache folder), wherever the engine, its task
  // manager or its watch runs it; RunOfflineChangeDetection when empty.
  std::function<void(const std::wstring& root, const std::wstring& cache)> offlineDetection;
  // Main and heartbeat endpoints handed to the protocol client at login (host texts may carry
  // their port). Read from the settings in the program.
  std::function<void(std::wstring* host, uint32_t* port, std::wstring* heartbeat_host, uint32_t* heartbeat_port)>
      endpoints;
};

// The running program's environment: the protocol client of CRemotInterface::GetInstance with
// the command-statistics report plugged in, LumoTransfer's CreateDiskTransferMgr and
// DestroyDiskTransferMgr, WNDOVActiveX.dll registered from the program's folder when its class
// is missing, the shell installer, the machine's sequence id, the default-drive rule and the
// endpoint settings. Defined in lumo_engine_product.
EngineEnvironment ProductEngineEnvironment();
