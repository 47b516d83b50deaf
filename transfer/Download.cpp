/*
 * Owns the worker through a shared pointer, starts its thread as soon as it is built, and on
 * destruction waits at most shutdownWaitMs_ for it, only tracing when that wait runs out.
 */
#include "transfer/Download.h"

#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace Download {

CDownload::CDownload(CDownloadNotify* notify, uint32_t clientId, const std::wstring& folder, DownloaderFactory factory,
                     uint32_t pollMs, uint32_t shutdownWaitMs)
    : worker_(std::make_shared<CDownloadWorker>(notify, clientId, folder, std::move(factory), pollMs)),
      shutdownWaitMs_(shutdownWaitMs) {
  worker_->Start();
}

CDownload::~CDownload() {
  if (!worker_->Shutdown(shutdownWaitMs_)) {
    TransferTrace("Uninit: the download worker did not end within %u ms; left to end on its own", shutdownWaitMs_);
  }
}

}  // namespace Download
}  // namespace DiskTransfer
