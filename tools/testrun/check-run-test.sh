#!/usr/bin/env bash
# Checks cmake/run-test.sh, the command CTest runs every test program with, on TestRunProbe's
# misbehaving tests: each verdict, and that no process and no prefix copy outlives a run.
#   check-run-test.sh <run-test.sh> <prepared Wine prefix> <Wine loader> <TestRunProbe.exe>
set -uo pipefail
runner=$1 loader=$3 probe=$4
failures=0
# A name of the prepared prefix for this check alone: the runner makes its copies beside the name
# it is given, so the two trees' checks, which may run at once, never take each other's copies
# for leftovers.
template=$2.check-$$
ln -sfn "$(basename "$2")" "$template" || exit 1
trap 'rm -f "$template"; rm -rf "$template-runs"' EXIT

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

# check_server_crash <test name> <probe test> <runs that lose their server> <expected verdict> <message>
# In the probe's first runs, the check kills the copy's Wine server under it.
check_server_crash() {
  local test=$1 probe_test=$2 crashes=$3 expected=$4 message=$5 markers runner_pid run verdict left pid
  markers=$(mktemp -d)
  LUMO_PROBE_MARKERS="Z:${markers//\//\\}" LUMO_PROBE_HANG_RUNS=$crashes \
    "$runner" "$template" 60 "$loader" "$probe" --gtest_filter=Probe.$probe_test >"$markers.out" 2>&1 &
  runner_pid=$!
  # A server is killed only once the probe's run has marked that it runs: a copy's Wine may take
  # minutes to start on a loaded machine, and a server killed during the start failed the runner's
  # own start check instead of the run this check is about. CTest's time-out ends a run that never
  # marks.
  for run in $(seq 1 "$crashes"); do
    while [ ! -e "$markers/run-$run" ] && kill -0 $runner_pid 2>/dev/null; do sleep 0.2; done
    [ -e "$markers/run-$run" ] || break
    for pid in $(grep -lsz "^WINEPREFIX=$template-runs/TestRunProbe\." /proc/[0-9]*/environ | cut -d/ -f3); do
      case $(cat "/proc/$pid/comm" 2>/dev/null) in wineserver*) kill -KILL "$pid" ;; esac
    done
  done
  if wait $runner_pid; then verdict=pass; else verdict=fail; fi
  if [ "$verdict" != "$expected" ]; then
    echo "FAILED $test: the runner said $verdict, expected $expected"; cat "$markers.out"; failures=$((failures + 1))
  elif ! grep -qF -- "$message" "$markers.out"; then
    echo "FAILED $test: the runner did not say \"$message\""; cat "$markers.out"; failures=$((failures + 1))
  elif left=$(leftovers) && [ -n "$left" ]; then
    echo "FAILED $test: left behind: $left"; failures=$((failures + 1))
  else
    echo "ok $test: $verdict"
  fi
  rm -rf "$markers" "$markers.out"
}

# check_start_failure <test> <failed starts> <expected verdict> <message>
# Wine's start fails in the first copies (a start that prints an error and exits with 3; later
# starts are the real one): the runner says so with what that start printed, the one trace of its
# cause once the copy is gone, and tries a fresh copy within its three runs.
check_start_failure() {
  local test=$1 failing=$2 expected=$3 message=$4 start starts output verdict left
  start=$(mktemp) starts=$(mktemp -d)
  cat >"$start" <<EOF
#!/bin/sh
if [ \$(ls "$starts" | wc -l) -lt $failing ]; then
  mktemp -p "$starts" >/dev/null
  echo "0024:err:module:probe cannot load the system modules" >&2
  exit 3
fi
exec "$loader" "\$@"
EOF
  chmod +x "$start"
  output=$(LUMO_WINE_START=$start "$runner" "$template" 60 "$loader" "$probe" --gtest_filter=Probe.Passes 2>&1)
  if [ $? -eq 0 ]; then verdict=pass; else verdict=fail; fi
  if [ "$verdict" != "$expected" ]; then
    echo "FAILED $test: the runner said $verdict, expected $expected"; echo "$output"; failures=$((failures + 1))
  elif ! grep -qF "(exit code 3)" <<<"$output" || ! grep -qF "cannot load the system modules" <<<"$output" ||
       ! grep -qF -- "$message" <<<"$output"; then
    echo "FAILED $test: the runner did not give the start's exit code, its output and \"$message\""
    echo "$output"; failures=$((failures + 1))
  elif left=$(leftovers) && [ -n "$left" ]; then
    echo "FAILED $test: left behind: $left"; failures=$((failures + 1))
  else
    echo "ok $test: $verdict"
  fi
  rm -rf "$start" "$starts"
}

check Passes            60 pass -
check ExitsEarly        60 fail "never printed GoogleTest's closing pass line"
check Hangs             5  fail "did not finish within 5 s"
check LeavesChildBehind 60 pass -
check_server_crash ServerCrashesOnce      HangsInItsFirstRuns             1 pass "running it again in a fresh copy"
check_server_crash ServerCrashesTwice     HangsInItsFirstRuns             2 pass "running it again in a fresh copy"
check_server_crash ServerCrashesThrice    HangsInItsFirstRuns             3 fail "ended under it a third time"
check_server_crash ServerCrashEndsProgram EndsWithItsServerInItsFirstRuns 1 pass "running it again in a fresh copy"
check_server_crash ServerCrashAfterAFailure "Fails:Probe.HangsInItsFirstRuns" 1 fail "after a test had failed"
check_start_failure WineStartFailsOnce 1 pass "trying a fresh copy"
check_start_failure WineNeverStarts    3 fail "did not start in three fresh copies"

echo "$((11 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
