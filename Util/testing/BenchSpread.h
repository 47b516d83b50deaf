#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// What the benchmarks report of a figure measured over rounds: the least, the median and the
// greatest value, printed as "min/median/max", and the line a script reads
// ("ratio <name>: <value>", the median of the per-round ratios).
struct BenchSpread {
  double min = 0;
  double median = 0;
  double max = 0;
};

inline BenchSpread SpreadOf(std::vector<double> values) {
  BenchSpread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.min = values.front();
  spread.max = values.back();
  const size_t middle = values.size() / 2;
  spread.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return spread;
}

inline void PrintRatio(const char* name, double value) { std::printf("ratio %s: %.2f\n", name, value); }
