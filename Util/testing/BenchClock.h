#pragma once

#include <windows.h>

// The benchmarks' clock: seconds from the performance counter, for differences within one run.
inline double BenchSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}
