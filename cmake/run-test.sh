#!/usr/bin/env bash
# CTest's command for one GoogleTest program (lumo_test adds it):
#   run-test.sh <prepared Wine prefix> <seconds> <Wine loader> <program> [arguments...]
#
# - The program runs in a copy of the prepared prefix, so it has a Wine server of its own: a
#   server that crashes fails this program alone, visibly, and what one program leaves in the
#   registry or on C: never reaches another. The copy shares Wine's own program files with the
#   prepared prefix by hard links, so it costs little.
# - It passes only when it exits with 0 and printed GoogleTest's closing pass line: a program that
#   ends early with exit code 0 (its Wine server died, a test called exit) fails.
# - It may run <seconds>; then it is stopped and fails. Whatever happens, every process of its
#   copy is ended and the copy is removed before this script returns.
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
prefix=$(mktemp -d "$runs/$name.XXXXXX") || exit 1
output=$prefix.out
export WINEPREFIX=$prefix

end_prefix() {
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
  rm -rf "$prefix" "$output"
}
trap end_prefix EXIT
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
if ! clone_prefix; then
  say "could not copy the Wine prefix $template to $prefix"
  exit 1
fi

# Start the server and Wine's own services before the program: started by the program, they would
# inherit its output and hold it open after the program ends.
if ! timeout -k 10 120 "$loader" cmd /c exit 0 </dev/null >/dev/null 2>&1; then
  say "Wine did not start in $prefix"
  exit 1
fi

# The output goes to a file, not a pipe: a process the program leaves behind cannot hold the run
# open, and the verdict below reads the whole output. Waiting on a background job lets a TERM
# from CTest end the run at once.
timeout -k 10 "$limit" "$loader" "$@" </dev/null >"$output" 2>&1 &
wait $!
status=$?
cat "$output"

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  say "$name did not finish within $limit s and was stopped"
  exit 1
fi
if [ $status -ne 0 ]; then
  say "$name exited with code $status"
  exit 1
fi
# GoogleTest's last line after a run in which every test passed ("[  PASSED  ] 12 tests.").
if ! grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.' "$output"; then
  say "$name exited with code 0 but never printed GoogleTest's closing pass line: it ended early"
  exit 1
fi
exit 0
