#!/usr/bin/env bash
# Compiler and linker launcher of a profiled build (LUMO_BUILD_PROFILE): runs the command and
# appends one line "user-seconds system-seconds wall-seconds output-file" to the profile.
#   cpu-time-launcher.sh <profile file> <command> [arguments...]
# Parallel jobs append whole short lines, so their lines do not mix.
set -u
profile=$1
shift
out=?
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
TIMEFORMAT="%U %S %R $out"
# The command's own error output goes to the caller; only the time line goes to the profile.
{ time "$@" 2>&3; } 3>&2 2>>"$profile"
