#!/usr/bin/env bash
# Summarises a profiled build: CPU seconds (user+system) per target, per kind of step and the
# heaviest single steps. Make the profile with
#   LUMO_BUILD_PROFILE=1 CCACHE_DISABLE=1 LUMO_BUILD_DIR=build-profile ./lumo.sh build
# then run: cmake/build-profile.sh build-profile/<tree>/build-profile.txt [top N]
set -euo pipefail
profile=$1
top=${2:-15}
awk -v top="$top" '
  {
    cpu = $1 + $2; out = $4
    if (match(out, /CMakeFiles\/[^\/]+\.dir\//)) {
      target = substr(out, RSTART + 11, RLENGTH - 16); kind = "compile"
    } else {
      n = split(out, parts, "/"); target = parts[n]; sub(/\.[^.]*$/, "", target); kind = "link"
    }
    if (kind == "compile") { units[target]++; compile[target] += cpu; ncompile++; tcompile += cpu }
    else { link[target] += cpu; nlink++; tlink += cpu }
    seen[target] = 1; total += cpu; step[NR] = sprintf("%8.1f  %s", cpu, out)
  }
  END {
    printf "%-32s %6s %10s %8s %8s\n", "target", "units", "compile s", "link s", "total s"
    for (t in seen) printf "%-32s %6d %10.1f %8.1f %8.1f\n", t, units[t], compile[t], link[t], compile[t] + link[t] | "sort -k5 -nr"
    close("sort -k5 -nr")
    printf "%-32s %6d %10.1f %8.1f %8.1f   (%d links)\n", "all", ncompile, tcompile, tlink, total, nlink
    printf "\nheaviest steps (CPU s):\n"
    for (i = 1; i <= NR; i++) print step[i] | ("sort -nr | head -" top)
  }' "$profile"
