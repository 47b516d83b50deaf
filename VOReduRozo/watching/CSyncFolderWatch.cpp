/*
 * Starts the listener's dispatch thread before the directory watcher and stops it before the
 * watcher; the listener is kept only once both run, so running() is true only for a complete
 * watch.
 */
#include "VOReduRozo/watching/CSyncFolderWatch.h"

#include "Util/CoreLog.h"

CSyncFolderWatch::~CSyncFolderWatch() { StopWatcher(); }

bool CSyncFolderWatch::InitWatcher(const std::wstring& root, const std::wstring& cache) {
  StopWatcher();
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"InitWatcher Dir:%s  Cache:%s", root.c_str(), cache.c_str());
  auto listener = std::make_unique<FileChangeListener>(root, cache);
  if (poster_) listener->SetPoster(poster_);
  listener->SetOfflineDetection(detection_);
  if (trouble_) listener->SetFolderTrouble(trouble_);
  if (!listener->StartDispatch()) return false;
  if (!watcher_.Start(root, listener.get())) return false;  // the listener's end stops its thread
  listener_ = std::move(listener);
  return true;
}

void CSyncFolderWatch::StopWatcher() {
  if (!listener_) return;
  listener_->StopDispatch();
  watcher_.Stop();
  // Reset only after watcher_.Stop, because the watcher calls this listener as its sink until Stop
  // returns.
  listener_.reset();
}
