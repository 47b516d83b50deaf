#pragma once

// LumoTransfer's side of the upload engine: creates it, gives it the event sink, starts,
// resumes and stops direct uploads, keeps the running set and queue of path-only uploads and
// turns engine events into CFileUploadCallback calls.
// Operations run on the caller's thread; events on the engine's threads; speed ticks on the
// manager's timer thread. One lock guards the maps and is held while a callback runs; direct
// uploads call the engine outside it (the engine's start and stop may wait for an upload thread
// whose event handler needs the lock). An upload that ends before its start returned completes
// on the starting thread. Operations return true on success.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Util/ScopedComApartment.h"
#include "transfer/DovEngineInterfaces.h"
#include "transfer/DovUploadFileSig.h"
#include "transfer/IDiskTransferMgr.h"
#include "transfer/SpeedMeter.h"
#include "transfer/TimerService.h"
#include "transfer/TransferCodes.h"

namespace DiskTransfer {

class CDovUploadSink;

class CDovWrapper {
 public:
  // timers runs the per-upload speed timers; clock feeds their speed meters.
  CDovWrapper(CTimerService* timers, TickClock clock, uint32_t speedIntervalMs = 1000);
  ~CDovWrapper();

  // Creates the registered engine (CoCreateInstance) and initialises it.
  bool Init();
  // Initialises with an engine object the caller created (QueryInterface for the engine's
  // interface; the wrapper takes its own reference).
  bool InitWithEngine(IUnknown* engine);
  bool HasEngine() const { return engine_ != nullptr; }

  bool Queue(const std::wstring& path, int* outIndex, CFileUploadCallback* cb);
  bool Remove(int index, int* out);
  bool Start(const UpLoadData& data, int* outIndex, uint64_t size, CFileUploadCallback* cb);
  bool Resume(const UpLoadData& data, int extra, int* outIndex, uint64_t size, CFileUploadCallback* cb);
  // Start or Resume of the `size` bytes at `body` (copied by the engine before this returns);
  // data.localPath is not used.
  bool StartFromMemory(const UpLoadData& data, const void* body, uint32_t size, bool resume, int* outIndex,
                       CFileUploadCallback* cb);
  bool Stop(int index, int code);
  bool SetSetting1(int value);
  bool SetSetting2(int value);
  // The proxy of the content connections of uploads started from now on, as the downloader
  // takes it.
  bool SetProxy(const Download::ProxyInfo& proxy);

  // Clears every map (no callback afterwards) and releases the engine.
  void Shutdown();

  // From the sink, on the engine's thread.
  void OnEngineEvent(IDovUploadEvent* event);

  size_t RunningCount();
  size_t QueuedCount();
  size_t SignalCount();

 private:
  struct Entry {
    std::wstring path;
    WrapperIndex index;
    CFileUploadCallback* callback = nullptr;
    EngineIndex engineIndex;
    uint64_t total = 0;
    uint64_t done = 0;
    int error = 0;
    std::wstring result1;
    std::wstring result2;
  };

  // body: null for a file at data.localPath, else the content itself (`size` bytes).
  bool StartDirect(bool resume, const UpLoadData& data, int extra, const void* body, int* outIndex, uint64_t size,
                   CFileUploadCallback* cb);
  // Enters the signal of a started upload, or completes it at once when its end came first;
  // lock held.
  void AddSignalLocked(EngineIndex index, const std::shared_ptr<CDovUploadFileSig>& sig);
  // Stops the signal and tells its callback the upload ended; lock held.
  void CompleteLocked(const std::shared_ptr<CDovUploadFileSig>& sig, LONG error, uint64_t total, uint64_t completed);
  bool StartPathUpload(Entry& entry);  // lock held
  void StartNextQueued();              // lock held
  WrapperIndex NextWrapperIndex();     // lock held
  // The engine with a reference for the caller (who releases it), or null; takes the lock, so
  // the caller can then call the engine outside it.
  IDovUploadEngine* AcquireEngine();
  // Tells the engine to drop a finished upload; lock not held (the engine may be delivering the
  // upload's events).
  void CleanUpload(LONG engineIndex);

  IDovUploadEngine* engine_ = nullptr;
  CDovUploadSink* sink_ = nullptr;
  std::recursive_mutex lock_;
  std::map<EngineIndex, std::shared_ptr<CDovUploadFileSig>> signals_;
  int runningLimit_ = 0;
  std::map<WrapperIndex, Entry> running_;
  std::map<WrapperIndex, Entry> queue_;
  std::map<EngineIndex, WrapperIndex> indexMap_;
  int nextIndex_ = 0;
  // Direct starts waiting for the engine, and the end and progress events that came meanwhile
  // for indexes no signal holds yet (a small upload can send most of its bytes before its start
  // has returned).
  struct EarlyEnd {
    LONG error;
    uint64_t total;
    uint64_t completed;
  };
  struct EarlyProgress {
    uint64_t total;
    uint64_t completed;
  };
  int startsInFlight_ = 0;
  std::map<EngineIndex, EarlyEnd> earlyEnds_;
  std::map<EngineIndex, EarlyProgress> earlyProgress_;

  CTimerService* timers_;
  TickClock clock_;
  uint32_t speedIntervalMs_;
  ScopedComApartment com_{COINIT_APARTMENTTHREADED};  // the creating thread, for the wrapper's life
};

}  // namespace DiskTransfer
