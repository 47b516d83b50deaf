#!/usr/bin/env bash
# Checks cmake/run-test.sh, the command CTest runs every test program with, on TestRunProbe's
# misbehaving tests: each verdict, and that no process and no prefix copy outlives a run.
#   check-run-test.sh <run-test.sh> <prepared Wine prefix> <Wine loader> <TestRunProbe.exe>
set -uo pipefail
runner=$1 template=$2 loader=$3 probe=$4
failures=0

# Processes started for a copy of the prefix carry WINEPREFIX=<prepared prefix>-runs/TestRunProbe.*
leftovers() {
  grep -lsz "^WINEPREFIX=$template-runs/TestRunProbe\." /proc/[0-9]*/environ
  ls -d "$template-runs"/TestRunProbe.* 2>/dev/null
  true
}

# check <test> <seconds> <expected verdict: pass|fail> <what the runner must print, or ->
check() {
  local test=$1 seconds=$2 expected=$3 message=$4 output verdict left
  output=$("$runner" "$template" "$seconds" "$loader" "$probe" --gtest_filter="Probe.$test" 2>&1)
  if [ $? -eq 0 ]; then verdict=pass; else verdict=fail; fi
  if [ "$verdict" != "$expected" ]; then
    echo "FAILED $test: the runner said $verdict, expected $expected"; echo "$output"; failures=$((failures + 1))
  elif [ "$message" != - ] && ! grep -qF -- "$message" <<<"$output"; then
    echo "FAILED $test: the runner did not say \"$message\""; echo "$output"; failures=$((failures + 1))
  elif left=$(leftovers) && [ -n "$left" ]; then
    echo "FAILED $test: left behind: $left"; failures=$((failures + 1))
  else
    echo "ok $test: $verdict"
  fi
}

check Passes            60 pass -
check ExitsEarly        60 fail "never printed GoogleTest's closing pass line"
check Hangs             5  fail "did not finish within 5 s"
check LeavesChildBehind 60 pass -

echo "$((4 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
