#pragma once

#include <windows.h>

// The benchmarks' clock: seconds from the performance counter, for differences within one run.
inline double BenchSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds of CPU the calling thread has used (user and kernel), for differences within one
// run. On a shared machine it moves far less with other processes' load than elapsed time
// does; under Wine it advances in steps of 10 ms.
inline double BenchThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}
