#!/usr/bin/env bash
# CTest's command for one GoogleTest program (lumo_test adds it):
#   run-test.sh <prepared Wine prefix> <seconds> <Wine loader> <program> [arguments...]
#
# - The program runs in a copy of the prepared prefix, so it has a Wine server of its own: a
#   server that crashes fails this program alone, visibly, and what one program leaves in the
#   registry, on C: or in the Recycle Bin never reaches another. The copy shares Wine's own program files with the
#   prepared prefix by hard links, so it costs little.
# - It passes only when it exits with 0 and printed GoogleTest's closing pass line: a program that
#   ends early with exit code 0 (a test called exit) fails.
# - It may run <seconds>; then it is stopped and fails. Whatever happens, every process of its
#   copy is ended and the copy is removed before this script returns.
# - Wine 8's server can crash under load (an assertion in its socket code). A program then either
#   waits for it forever or, if it was talking to the server, ends at once with exit code 0 as if
#   it had finished. When the copy's server ends while the program still runs, or is gone when a
#   program ends early with 0, the program is stopped and run again in a fresh copy, at most three
#   runs in all; a third crash fails the run. A program's own failure is never run again.
# - Wine's own start in a fresh copy (`cmd /c exit 0`, before the program) has failed a few times
#   in hundreds of runs on loaded machines; such a copy is replaced by a fresh one, within the same
#   three runs, and what Wine printed is shown.
#
# For a loader that is not the usual one (the 32-bit loader under qemu-user), the environment says:
# LUMO_WINE_START, the loader that starts the copy's Wine (default: the program's loader);
# LUMO_WINE_SYSWOW64, a folder whose files the copy's windows/syswow64 links (Wine's 32-bit
# modules, for a prefix the 64-bit loader made); LUMO_PASS_LINE_DECIDES=1, a program that printed
# the pass line passes even when its loader was killed after it.
set -uo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 <prepared Wine prefix> <seconds> <Wine loader> <program> [arguments...]" >&2
  exit 2
fi
template=$1 limit=$2 loader=$3
shift 3
name=$(basename "$1" .exe)
wineserver=${WINESERVER:-wineserver}

say() { printf 'run-test: %s\n' "$*" >&2; }

if [ ! -f "$template/system.reg" ]; then
  say "no prepared Wine prefix at $template (./lumo.sh build makes it)"
  exit 1
fi

# Copies sit beside the prepared prefix: on the same file system, so hard links work, and where
# lumo.sh finds any that a killed run left behind.
runs=$template-runs
mkdir -p "$runs" || exit 1
prefix= output=

# Every process Wine starts for the copy carries WINEPREFIX=<the copy> in its environment.
copy_processes() {
  local file
  for file in $(grep -lszxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
    file=${file#/proc/}
    echo "${file%/environ}"
  done
}
copy_server_runs() {
  local pid
  for pid in $(copy_processes); do
    case $(cat "/proc/$pid/comm" 2>/dev/null) in wineserver*) return 0 ;; esac
  done
  return 1
}

end_copy() {
  [ -n "$prefix" ] || return 0
  WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1
  WINEPREFIX=$prefix timeout 30 "$wineserver" -w >/dev/null 2>&1
  # A server that crashed kills nothing: its processes would wait for it forever.
  local left
  left=$(copy_processes)
  [ -z "$left" ] || kill -KILL $left 2>/dev/null
  rm -rf "$prefix" "$output"
  prefix= output=
}
trap end_copy EXIT
trap 'exit 143' TERM INT HUP

# Wine's program files are only ever read: the copy links them. Everything else (the registry,
# .ini files, what tests write) is the copy's own, since Wine rewrites such files in place.
own_files() { find . -type f ! -regex '.*\.\(dll\|exe\|nls\|sys\|drv\|ocx\|cpl\|acm\|tlb\|ds\|msstyles\)' -print0; }
clone_prefix() {
  if ! cp -a --link "$template/." "$prefix/" 2>/dev/null; then
    rm -rf "$prefix" && mkdir -p "$prefix" && cp -a "$template/." "$prefix/"
    return
  fi
  (cd "$prefix" && own_files | xargs -0 -r rm -f) &&
    (cd "$template" && own_files | xargs -0 -r cp -a --parents -t "$prefix")
}
new_copy() {
  prefix=$(mktemp -d "$runs/$name.XXXXXX") || return 1
  output=$prefix.out
  # The desktop's data folder is the copy's own too: under Wine the Recycle Bin lives in it, and
  # what a program's deletes put there goes with the copy.
  export XDG_DATA_HOME=$prefix/xdg-data
  if ! clone_prefix; then
    say "could not copy the Wine prefix $template to $prefix"
    return 1
  fi
  # Start the server and Wine's own services before the program: started by the program, they
  # would inherit its output and hold it open after the program ends.
  # The server keeps the output it started with: its own file, read when it crashes. It stays
  # until end_copy ends it: by default it leaves 3 s after its last process, and on a loaded
  # machine the program can start later than that; a server that went between the two looked
  # like one that crashed under the program (and, twice, failed it).
  if [ -n "${LUMO_WINE_SYSWOW64:-}" ]; then
    mkdir -p "$prefix/drive_c/windows/syswow64" &&
      cp -s -f "$LUMO_WINE_SYSWOW64"/* "$prefix/drive_c/windows/syswow64/" || return 1
  fi
  WINEPREFIX=$prefix "$wineserver" -p </dev/null >/dev/null 2>"$prefix/wine-server.log"
  WINEPREFIX=$prefix timeout -k 10 120 "${LUMO_WINE_START:-$loader}" cmd /c exit 0 </dev/null >/dev/null 2>>"$prefix/wine-server.log"
  local started=$?
  if [ $started -ne 0 ]; then
    # What Wine said is the only trace of why: the copy and its log go with end_copy.
    if [ $started -eq 124 ] || [ $started -eq 137 ]; then
      say "Wine did not start in $prefix within 120 s"
    else
      say "Wine did not start in $prefix (exit code $started)"
    fi
    grep -av ':fixme:' "$prefix/wine-server.log" 2>/dev/null | tail -n 8 | sed 's/^/run-test:   /' >&2
    return 1
  fi
}

# Runs the program once in the current copy; sets status, and server_crashed when the copy's
# server ended while the program still ran. The output goes to a file, not a pipe: a process the
# program leaves behind cannot hold the run open, and the verdict below reads the whole output.
# The short poll lets a TERM from CTest end the run at once.
run_program() {
  WINEPREFIX=$prefix timeout -k 10 "$limit" "$loader" "$@" </dev/null >"$output" 2>&1 &
  local job=$! seen_server=0
  server_crashed=0
  while kill -0 $job 2>/dev/null; do
    if copy_server_runs; then
      seen_server=1
    elif [ $seen_server -eq 1 ] && kill -0 $job 2>/dev/null; then
      server_crashed=1
      kill -KILL $(copy_processes) 2>/dev/null
      break
    fi
    sleep 0.5
  done
  wait $job
  status=$?
  # The copy's server stays until end_copy ends it: a server already gone when the program ended
  # early went down under it, and took the program with it. A process that finds its server gone
  # says "wineserver crashed".
  if [ $server_crashed -eq 0 ] && ! passed; then
    if grep -aqF 'wineserver crashed' "$output" || { [ $status -eq 0 ] && ! copy_server_runs; }; then
      server_crashed=1
    fi
  fi
}

# GoogleTest's last line after a run in which every test passed ("[  PASSED  ] 12 tests.").
passed() { grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$output"; }

say_server_end() {
  say "$1"
  grep -a -m 3 -i 'assert\|wineserver' "$prefix/wine-server.log" 2>/dev/null | sed 's/^/run-test:   /' >&2
}

# Three runs at most: on a loaded machine the 64-bit server that serves 32-bit programs went down
# twice in a row under one long scenario program (at different seeds each time).
for attempt in 1 2 3; do
  if ! new_copy; then
    # Nothing of the program has run yet: Wine's own start failed (seldom, and only on a loaded
    # machine). It counts as one of the three runs, like a crash of Wine's server.
    end_copy
    [ $attempt -lt 3 ] || { say "Wine did not start in three fresh copies; giving up"; exit 1; }
    say "Wine's own start failed before $name ran (a Wine fault, not the program's); trying a fresh copy"
    continue
  fi
  run_program "$@"
  cat "$output"
  [ $server_crashed -eq 1 ] || break
  # A test that failed before the server went down has failed: running again would hide it.
  if grep -aq '^\[  FAILED  \]' "$output"; then
    say_server_end "Wine's server for $name ended under it after a test had failed; the failure stands"
    exit 1
  fi
  if [ $attempt -lt 3 ]; then
    say_server_end "Wine's server for $name ended under it (a Wine fault, not the program's); running it again in a fresh copy"
    end_copy
  else
    say_server_end "Wine's server for $name ended under it a third time (a Wine fault); giving up"
    exit 1
  fi
done

if [ "${LUMO_PASS_LINE_DECIDES:-0}" = 1 ] && passed; then
  [ $status -eq 0 ] || say "$name printed the pass line; its loader then ended with code $status"
  exit 0
fi
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  say "$name did not finish within $limit s and was stopped"
  exit 1
fi
if [ $status -ne 0 ]; then
  say "$name exited with code $status"
  exit 1
fi
if ! passed; then
  say "$name exited with code 0 but never printed GoogleTest's closing pass line: it ended early"
  exit 1
fi
exit 0
