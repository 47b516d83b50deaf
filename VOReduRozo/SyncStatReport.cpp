/*
 * Keeps one installable report sender behind a mutex and calls it for each record.
 */
#include "VOReduRozo/SyncStatReport.h"

#include <mutex>

namespace {

std::mutex g_lock;
StatReportSender g_sender;

}  // namespace

void SendStatReport(const SyncStatRecord& record) {
  // The sender is copied under the lock and called outside it, so a slow sender never holds the
  // lock.
  StatReportSender sender;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    sender = g_sender;
  }
  if (sender) sender(record);
}

void SetStatReportSender(StatReportSender sender) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_sender = std::move(sender);
}
