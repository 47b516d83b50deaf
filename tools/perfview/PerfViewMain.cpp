// LumoPerfView: the development reader of the start-up performance section. It creates the
// section, its header lock and full event under the suite's names, switches recording on and
// prints every record the suite's programs append (Lumo appends one per start), until it is
// stopped or its time is up.
//
//   LumoPerfView.exe [--seconds <n>] [--capacity <bytes>]
//
// --seconds stops after n seconds (default: run until Ctrl+C); --capacity sets the size of the
// record area (default and maximum 1048544 bytes, at least two records).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "services/perf/PerfSectionReader.h"

namespace {

volatile LONG g_stop = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  InterlockedExchange(&g_stop, 1);
  return TRUE;
}

void Print(const CPerfSectionReader::Entry& entry) {
  const uint32_t* w = entry.record.words;
  if (w[0] == 4 && w[1] == 6) {
    const uint64_t elapsed = (static_cast<uint64_t>(w[5]) << 32) | w[4];
    printf("slot %7u  start-up  %10.1f ms\n", entry.slot, elapsed / 10000.0);
  } else {
    printf("slot %7u  record   %08x %08x %08x %08x %08x %08x %08x %08x\n", entry.slot, w[0], w[1], w[2], w[3], w[4],
           w[5], w[6], w[7]);
  }
}

int Usage() {
  fprintf(stderr, "usage: LumoPerfView.exe [--seconds <n>] [--capacity <bytes>]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double seconds = 0;
  unsigned long capacity = kPerfDefaultCapacity;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (i + 1 >= argc) return Usage();
    wchar_t* end = nullptr;
    if (option == L"--seconds") {
      seconds = wcstod(argv[++i], &end);
    } else if (option == L"--capacity") {
      capacity = wcstoul(argv[++i], &end, 10);
      if (capacity < 2 * kPerfRecordSize || capacity > kPerfDefaultCapacity) return Usage();
    } else {
      return Usage();
    }
    if (end == nullptr || *end != L'\0') return Usage();
  }

  CPerfSectionReader reader;
  if (!reader.Create(static_cast<uint32_t>(capacity))) {
    fprintf(stderr, "LumoPerfView: cannot create the performance section (error %lu)\n", GetLastError());
    return 1;
  }
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  printf("LumoPerfView: recording on, %lu bytes of records\n", capacity);
  fflush(stdout);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (!g_stop && (seconds <= 0 || GetTickCount64() < deadline)) {
    // The full event wakes the reader at once; otherwise it looks every 200 ms.
    const bool full = reader.WaitForFull(200);
    for (const auto& entry : reader.Collect()) Print(entry);
    if (full) printf("LumoPerfView: the area was full; recording is on again from slot 0\n");
    fflush(stdout);
  }
  return 0;
}
