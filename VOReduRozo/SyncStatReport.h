#pragma once

#include <cstdint>
#include <functional>

// The statistics of one sync-task run, handed to the sync-statistics report (report 5232): fifteen
// fields that the report writes in this order. The folder task fills the event type, the kind, the
// final result and the run time; the other counters start at zero.
struct SyncStatRecord {
  uint64_t counter1 = 0;
  uint32_t eventType = 0;
  uint32_t taskKind = 0;
  uint32_t result = 0;
  uint8_t flag5 = 0;
  uint32_t counter6 = 0;
  uint32_t counter7 = 0;
  uint32_t counter8 = 0;
  uint8_t flag9 = 0;
  uint32_t counter10 = 0;
  uint32_t counter11 = 0;
  uint32_t counter12 = 0;
  uint32_t runMs = 0;  // GetTickCount at the end minus at the start of the run
  uint32_t counter14 = 0;
  uint32_t counter15 = 0;
};

// Hands one record to the report service, when one is installed (else nothing happens). Any
// thread; the sender must not call back into the engine.
void SendStatReport(const SyncStatRecord& record);

// Installed by whoever owns the report service (the engine object at start, or a test); an empty
// function removes it.
using StatReportSender = std::function<void(const SyncStatRecord&)>;
void SetStatReportSender(StatReportSender sender);
