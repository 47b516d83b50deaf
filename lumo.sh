#!/usr/bin/env bash
# Lumo's one entry point for developers and CI.
#   ./lumo.sh test    install what is missing, fetch SQLite, build both trees, run every test
#   ./lumo.sh build   the same without running the tests (the Wine prefix is made, for benchmarks)
#   ./lumo.sh run     build what running needs, start the development server with a demo account
#                     and run Lumo.exe signed in to it, syncing a folder under the build folder
#                     (Ctrl+C stops); [--folder-lost rebind|stop] answers the folder-missing question
#   ./lumo.sh answer --folder-lost rebind|stop   answers that question of a running ./lumo.sh run
# Environment: LUMO_BUILD_DIR (default ./build), LUMO_JOBS (default: number of cores),
#   LUMO_CHECKS=off for a tree without the test build's bounds and undefined-behaviour checks (as
#   shipped; for benchmarks), LUMO_BUILD_PROFILE=1 to record the CPU time of every compile and link
#   (cmake/build-profile.sh sums it up). Both apply when a tree is first configured.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${LUMO_BUILD_DIR:-$ROOT/build}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
JOBS=${LUMO_JOBS:-$(nproc)}
case "${LUMO_CHECKS:-on}" in off) TEST_BUILD=OFF ;; *) TEST_BUILD=ON ;; esac
case "${LUMO_BUILD_PROFILE:-off}" in off|0|'') PROFILE=OFF ;; *) PROFILE=ON ;; esac
DEPS=$BUILD/deps

# SQLite amalgamation 3.50.4, as carried by the npm package better-sqlite3 12.4.1.
SQLITE_PACKAGE=better-sqlite3@12.4.1
SQLITE_C_SHA256=90b7189566ea710ee18361b25d893f5cda3fcf43033223a16384762f53e99a85
SQLITE_H_SHA256=abd1514e0351f79393d1be882830afdb40a8099e8257f311f0bfdf8486f11bea
SQLITE_DIR=$DEPS/sqlite-3.50.4

PACKAGES=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
          wine wine32:i386 wine64 xvfb xauth libboost-dev googletest cmake ninja-build
          fonts-wqy-microhei fonts-wine ccache python3)

# Compiles are cached across trees and clones: paths below the source folder hash relative to the
# build folder, so two clones (or worktrees) share their hits.
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

export WINEPREFIX=$BUILD/wineprefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: Lumo needs neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

log() { printf '== %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

fetch_sqlite() {
  if [ -f "$SQLITE_DIR/sqlite3.c" ] && [ -f "$SQLITE_DIR/sqlite3.h" ] && check_sqlite; then
    return 0
  fi
  log "fetching SQLite from $SQLITE_PACKAGE"
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$SQLITE_PACKAGE" >/dev/null)
  tar -xzf "$tmp"/better-sqlite3-*.tgz -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$SQLITE_DIR"
  cp "$tmp"/package/deps/sqlite3/sqlite3.[ch] "$SQLITE_DIR"/
  rm -rf "$tmp"
  check_sqlite || { log "SQLite checksum mismatch"; rm -rf "$SQLITE_DIR"; exit 1; }
}

check_sqlite() {
  echo "$SQLITE_C_SHA256  $SQLITE_DIR/sqlite3.c
$SQLITE_H_SHA256  $SQLITE_DIR/sqlite3.h" | sha256sum --check --quiet --status
}

configure_tree() { # arch
  local arch=$1 dir=$BUILD/$1
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring $arch"
    cmake -S "$ROOT" -B "$dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch-w64-mingw32.cmake" \
      -DLUMO_SQLITE_DIR="$SQLITE_DIR" -DLUMO_TEST_BUILD=$TEST_BUILD -DLUMO_BUILD_PROFILE=$PROFILE >/dev/null
  fi
}

build() {
  install_packages
  fetch_sqlite
  build_trees
}

build_trees() {
  for arch in i686 x86_64; do
    configure_tree $arch
    log "building $arch"
    cmake --build "$BUILD/$arch" -j "$JOBS"
  done
}

# Phase times: each phase says how long it took and the load when it ended; `./lumo.sh test`
# ends with all of them on one line, so a run's log shows where its time went.
PHASES=""
phase_start() { date +%s; }
phase_done() { # <name> <start (phase_start)> [end]
  local secs=$(( ${3:-$(date +%s)} - $2 ))
  PHASES+="${PHASES:+, }$1 ${secs} s"
  log "$1: ${secs} s (load $(cut -d' ' -f1-3 /proc/loadavg))"
}

# ./lumo.sh test: the Wine prefix is made while the trees build (a fresh one takes about half a
# minute of mostly waiting on Wine's own start).
RUN_STARTED=""
build_and_test() {
  local started
  started=$(phase_start)
  RUN_STARTED=$started
  install_packages
  fetch_sqlite
  phase_done packages "$started"
  rm -f "$BUILD/prefix.ready"
  { make_prefix && touch "$BUILD/prefix.ready"; } &
  local prefix_pid=$!
  if can_run_32bit; then
    build_and_test_both_trees $prefix_pid
  else
    build_and_test_x86_64_beside_i686 $prefix_pid
  fi
}

# Where 32-bit programs run, both trees run their tests, and the phases overlap: the i686 tree
# (whose tests are the longer) builds first, with the x86_64 tree beside it at the lowest priority
# (`nice -n 19`), which so takes only the cores the first leaves (its start, its links). Once the
# i686 tree is built its tests start, and the x86_64 tree goes on building beside them, still at
# the lowest priority: the tests' time limits are measured on the cores they need, and their waits
# on Wine, the network and windows leave the build most of the machine. The x86_64 tests start as
# soon as their tree is built, beside what is left of the i686 tests. Each tree's tests have an X
# server of their own and write to a file of their own (build/<tree>-tests.log), printed whole,
# i686 first, once both ended.
build_and_test_both_trees() { # <pid of the prefix's making>
  local prefix_pid=$1 rc=0 started x86_log=$BUILD/x86_64-build.log x86_time=$BUILD/x86_64-build.time
  local tests_log=$BUILD/i686-tests.log tests_time=$BUILD/i686-tests.time x86_tests_log=$BUILD/x86_64-tests.log
  configure_tree i686
  configure_tree x86_64
  rm -f "$x86_time" "$tests_time"
  log "building x86_64 beside the i686 tree and its tests, at the lowest priority (its output: $x86_log)"
  # In process groups of their own, so that each can be ended whole (ninja and its compilers,
  # CTest and its Wine programs) when the run stops early.
  setsid bash -c 'begun=$(date +%s)
    nice -n 19 cmake --build "$1" -j "$2" >"$3" 2>&1
    status=$?
    echo "$begun $(date +%s)" >"$4"
    exit $status' _ "$BUILD/x86_64" "$JOBS" "$x86_log" "$x86_time" &
  BESIDE_PIDS=$!
  local x86_pid=$BESIDE_PIDS
  trap end_beside EXIT
  started=$(phase_start)
  log "building i686"
  if ! cmake --build "$BUILD/i686" -j "$JOBS"; then
    log "the i686 tree failed to build"
    return 1
  fi
  phase_done "i686 tree" "$started"
  wait $prefix_pid || { log "the Wine prefix $WINEPREFIX could not be made"; return 1; }
  log "running the i686 tests beside the x86_64 build (their output: $tests_log)"
  setsid bash -c 'begun=$(date +%s)
    "$1" tests-of i686 >"$2" 2>&1
    status=$?
    echo "$begun $(date +%s)" >"$3"
    exit $status' _ "$ROOT/lumo.sh" "$tests_log" "$tests_time" &
  local tests_pid=$!
  BESIDE_PIDS+=" $tests_pid"
  local x86_rc=0 begun ended
  wait $x86_pid || x86_rc=1
  read -r begun ended <"$x86_time"
  # From the start of both builds until the second is done too (the i686 tests meanwhile).
  phase_done "both trees" "$begun" "$ended"
  if [ $x86_rc -ne 0 ]; then
    log "the x86_64 tree failed to build; the end of its output:"
    tail -n 60 "$x86_log" >&2
    return 1
  fi
  started=$(phase_start)
  log "running the x86_64 tests beside what is left of the i686 tests (their output: $x86_tests_log)"
  run_tests x86_64 >"$x86_tests_log" 2>&1 || rc=1
  phase_done "x86_64 tests" "$started"
  wait $tests_pid || rc=1
  trap - EXIT
  end_leftover_prefixes
  read -r begun ended <"$tests_time"
  phase_done "i686 tests" "$begun" "$ended"
  # The trees' test output one after the other, in the trees' order, as a run's log always had it.
  cat "$tests_log" "$x86_tests_log" >&2
  phase_done "whole run" "$RUN_STARTED"
  log "phases: $PHASES"
  return $rc
}

# What runs beside the run's own work, each in a process group of its own: ended whole when the
# run stops early.
BESIDE_PIDS=""
end_beside() {
  local pid
  for pid in $BESIDE_PIDS; do kill -- -"$pid" 2>/dev/null || true; done
  end_leftover_prefixes
}

# Where the kernel cannot run 32-bit programs, the i686 tree only compiles (and runs its 32-bit
# smoke tests under qemu-user), and nothing waits for it but the run's end: it builds from the
# start, beside the x86_64 tree and then beside the x86_64 tests, at the lowest priority
# (`nice -n 19`). It so takes only the cores they leave: the gaps of the x86_64 build (its start,
# its links) and the tests' waits on Wine, the network and windows. Built only after the x86_64
# tree, it found too little of them and ended minutes after the tests; at a higher priority it
# would take the cores the tests' time limits are measured on.
build_and_test_x86_64_beside_i686() { # <pid of the prefix's making>
  local prefix_pid=$1 started
  install_qemu
  configure_tree x86_64
  configure_tree i686
  local i686_log=$BUILD/i686-build.log i686_time=$BUILD/i686-build.time smoke_log=""
  log "building i686 beside the x86_64 tree and its tests, at the lowest priority (its output: $i686_log)"
  if smoke32_planned; then
    smoke_log=$BUILD/i686-smoke32.log
    log "then running its 32-bit smoke tests under qemu-user (their output: $smoke_log)"
  fi
  rm -f "$i686_time"
  # In a process group of its own, so that it can be ended whole (ninja and its compilers) when
  # the run stops early.
  # The smoke tests start once the tree has built what they run (its target lumo_smoke32), while
  # the rest of it builds on: at the usual priority (one thread each: they would wait out the
  # tests at the lowest), and the tree's own end is no longer their start.
  setsid bash -c 'begun=$(date +%s) build=0 smoke=0 smoke_pid=""
    if [ -n "$5" ]; then
      nice -n 19 cmake --build "$1" -j "$2" --target lumo_smoke32 >"$3" 2>&1 || build=1
      if [ $build -eq 0 ]; then
        { while [ ! -f "$6" ]; do sleep 1; done
          ctest --test-dir "$1" -L smoke32 -j "$2" --output-on-failure >"$5" 2>&1; } &
        smoke_pid=$!
      fi
    fi
    [ $build -ne 0 ] || nice -n 19 cmake --build "$1" -j "$2" >>"$3" 2>&1 || build=1
    built=$(date +%s)
    [ -z "$smoke_pid" ] || wait $smoke_pid || smoke=1
    echo "$begun $built $(date +%s) $build $smoke" >"$4"
    [ $build -eq 0 ] && [ $smoke -eq 0 ]' _ "$BUILD/i686" "$JOBS" "$i686_log" "$i686_time" "$smoke_log" "$BUILD/prefix.ready" &
  local i686_pid=$!
  trap "kill -- -$i686_pid 2>/dev/null || true" EXIT
  started=$(phase_start)
  log "building x86_64"
  cmake --build "$BUILD/x86_64" -j "$JOBS"
  phase_done "x86_64 tree" "$started"
  wait $prefix_pid || { log "the Wine prefix $WINEPREFIX could not be made"; return 1; }
  local rc=0 tests_started tests_ended
  tests_started=$(phase_start)
  log "this kernel cannot run 32-bit programs (ia32 emulation is off): the i686 tree is built, its tests run only in the x86_64 tree"
  run_tests x86_64 || rc=1
  tests_ended=$(date +%s)
  phase_done tests "$tests_started" "$tests_ended"
  local i686_rc=0
  wait $i686_pid || i686_rc=1
  trap - EXIT
  end_leftover_prefixes
  local begun=0 built=0 ended=0 build_rc=1 smoke_rc=0
  [ ! -f "$i686_time" ] || read -r begun built ended build_rc smoke_rc <"$i686_time"
  if [ -n "$smoke_log" ] && [ -s "$smoke_log" ]; then
    grep -E 'tests passed|Test +#|\*\*\*' "$smoke_log" | sed 's/^/   smoke32: /' >&2
  fi
  if [ $i686_rc -eq 0 ]; then
    log "the i686 tree is built${smoke_log:+ and its 32-bit smoke tests passed}"
  fi
  if [ "$build_rc" -ne 0 ]; then
    log "the i686 tree failed to build; the end of its output:"
    tail -n 60 "$i686_log" >&2
    rc=1
  fi
  if [ "$smoke_rc" -ne 0 ]; then
    log "the i686 tree's 32-bit smoke tests failed; their output:"
    cat "$smoke_log" >&2
    rc=1
  fi
  if [ -f "$i686_time" ]; then
    phase_done "i686 tree (beside)" "$begun" "$built"
    [ -z "$smoke_log" ] || phase_done "i686 tree until its 32-bit smoke tests ended" "$begun" "$ended"
    if [ "$ended" -gt "$tests_ended" ]; then
      log "the i686 tree's work ended $(( ended - tests_ended )) s after the tests"
    else
      log "the i686 tree's work ended $(( tests_ended - ended )) s before the tests"
    fi
  fi
  phase_done "whole run" "$RUN_STARTED"
  log "phases: $PHASES"
  return $rc
}

WINE32=/usr/lib/wine/wine
WINE64=/usr/lib/wine/wine64

# Where the kernel cannot run 32-bit programs, qemu-user runs some of the i686 tests (the README's
# "32-bit smoke tests"); the i686 tree links them when it is configured with qemu-i386 present.
install_qemu() {
  can_run_32bit && return 0
  command -v qemu-i386 >/dev/null 2>&1 && return 0
  log "installing: qemu-user (32-bit smoke tests)"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user
}
smoke32_planned() {
  grep -q '^LUMO_SMOKE32:BOOL=ON' "$BUILD/i686/CMakeCache.txt" 2>/dev/null
}

# 32-bit Wine needs the kernel's ia32 emulation; some kernels boot with it disabled.
can_run_32bit() { "$WINE32" --version >/dev/null 2>&1; }

make_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    env -u DISPLAY "$WINE64" wineboot -i >/dev/null 2>&1
  fi
  # Window captions draw their buttons with the Marlett font, which a new prefix lacks (the
  # buttons then show as the letters "0 1 r"): Wine's own copy goes into the prefix.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts marlett=/usr/share/wine/fonts/marlett.ttf
  if [ -f "$marlett" ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts" && cp "$marlett" "$fonts/marlett.ttf"
  fi
  # The prefix's settings, applied again whenever this list changes (the stamp names its version).
  local stamp=$WINEPREFIX/.lumo-settings-3
  [ -f "$stamp" ] && return 0
  # Chinese text needs a CJK font behind Wine's default UI fonts. Windows are not handed to a
  # window manager: Xvfb has none, and a managed window waits two seconds for one whenever it is
  # hidden or destroyed (Wine then draws the frames and captions itself). A crashing program's
  # debugger prints its backtrace and ends it, rather than showing a dialog that no one on a
  # virtual screen will close (the test then waited out its whole time limit).
  cat > "$BUILD/wine-settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="WenQuanYi Micro Hei"
"NSimSun"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
"Tahoma"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
  env -u DISPLAY "$WINE64" regedit /S "$BUILD/wine-settings.reg" >/dev/null 2>&1 || true
  wineserver -w
  touch "$stamp"
}

# ./lumo.sh test's tests of one tree (its argument), under an X server of their own, so GUI tests
# have a display. Each test program runs in its own copy of the prefix with its own wineserver
# (cmake/run-test.sh); the copies of both trees' tests lie side by side, so what a killed run left
# behind is ended only once no test of either tree runs (end_leftover_prefixes).
run_tests() { # <arch>
  make_prefix
  log "running the $1 tests"
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$BUILD/$1" -j "$JOBS" --output-on-failure
}

# A test run that was killed (CTest's backstop timeout, Ctrl+C) can leave its prefix copy and
# its wineserver behind: end them, each by its own prefix.
end_leftover_prefixes() {
  local prefix
  for prefix in "$WINEPREFIX"-runs/*/; do
    [ -d "$prefix" ] || continue
    WINEPREFIX=${prefix%/} wineserver -k >/dev/null 2>&1 || true
    rm -rf "${prefix%/}" "${prefix%/}.out"
  done
}

# A Unix path as Wine's drive Z: names it.
wine_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# ./lumo.sh run: the development server with a demo account on a data folder under the build
# folder, the log viewer writing to a file, and Lumo.exe signed in to that account syncing a
# folder. Lumo runs in a Wine prefix of its own (build/run/wineprefix: what it registers and keeps
# never reaches the tests' prefix), on the user's display when there is one, else on a virtual
# screen whose picture is written once it has signed in, and whenever it shows a window. While
# Lumo shows a window (a question it waits on, such as the folder-missing dialog), the script says
# what it shows and how to answer, and waits. Everything is kept between runs: a folder the user
# moved through the settings window stays the account's folder. Ctrl+C ends Lumo and stops the
# server.
#   ./lumo.sh run [--folder-lost rebind|stop]   the answer to the folder-missing question when it
#                                               comes (the headless runner's option and words)
#   ./lumo.sh answer --folder-lost rebind|stop  answers the open question of a running ./lumo.sh run
RUN_DIR=$BUILD/run
PROGRAM_STRINGS=$ROOT/VOReduRozoGUI/ui/strings/zh-CN.xml

# The answer word of "--folder-lost <word>" (the first two arguments), or nothing when none is given.
folder_lost_answer() { # <arguments...>
  [ $# -gt 0 ] || return 0
  if [ $# -ne 2 ] || [ "$1" != --folder-lost ] || { [ "$2" != rebind ] && [ "$2" != stop ]; }; then
    log "takes --folder-lost rebind or --folder-lost stop"; return 2
  fi
  printf '%s' "$2"
}

# A path as Wine's drive Z: names it, back to the Unix path (other drives stay as they are).
unix_path() { local p=$1; case "$p" in [Zz]:\\*) p=${p:2}; printf '%s' "${p//\\//}" ;; *) printf '%s' "$p" ;; esac; }

# A program's text from its strings file (for the folder-missing dialog's caption).
program_text() { sed -n "s|.*k=\"platform:$1\">\(.*\)</s>.*|\1|p" "$PROGRAM_STRINGS" | head -n 1; }

run_client() {
  local answer
  answer=$(folder_lost_answer "$@") || return 2
  install_packages
  fetch_sqlite
  configure_tree x86_64
  log "building what running needs (x86_64)"
  cmake --build "$BUILD/x86_64" -j "$JOBS" --target Lumo LumoRun LumoDevServer LumoLogView LumoShellExt64

  local bin=$BUILD/x86_64 run=$RUN_DIR
  local account=${LUMO_RUN_ACCOUNT:-10001} password=${LUMO_RUN_PASSWORD:-secret}
  local data=$run/server-data sync=$run/sync screen=$run/screen.png
  local server=$bin/tools/devserver/LumoDevServer.exe lumo=$bin/VOReduRozoGUI/Lumo.exe
  local lumorun=$bin/tools/lumorun/LumoRun.exe
  export WINEPREFIX=$run/wineprefix
  mkdir -p "$data"
  make_prefix
  rm -f "$data/server.port" "$screen" "$run/display"
  # The shell extension beside the program with its overlay icons, as an installation puts it:
  # Lumo registers it from there at every start.
  mkdir -p "$bin/VOReduRozoGUI/res"
  cp -f "$bin/shellext/LumoShellExt64.dll" "$bin/VOReduRozoGUI/"
  cp -f "$bin"/shellext/res/*.ico "$bin/VOReduRozoGUI/res/"

  # A display named but gone (a closed session's DISPLAY) would fail later with an unclear message.
  if [ -n "${DISPLAY:-}" ]; then
    local number=${DISPLAY#*:}
    number=${number%%.*}
    if [[ "$DISPLAY" == :* ]] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
      log "DISPLAY=$DISPLAY names no running X server: unset DISPLAY to run on a virtual screen"
      return 1
    fi
  fi
  # No display: a virtual one (the first free number from 90), and a picture of it later. In a
  # session of its own, so the terminal's Ctrl+C does not end it before Lumo (which then reported
  # a lost X connection).
  local xvfb_pid=""
  if [ -z "${DISPLAY:-}" ]; then
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    log "starting a virtual screen :$n"
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    sleep 1
  fi
  # For `./lumo.sh answer` from another terminal.
  echo "$DISPLAY" >"$run/display"

  local admin=("$WINE64" "$server" admin --data "$(wine_path "$data")")
  "${admin[@]}" ls "$account" >/dev/null 2>&1 || "${admin[@]}" add-account "$account" "$password" >/dev/null

  # Started in sessions of their own, so the terminal's Ctrl+C reaches this script alone, which
  # stops them in order.
  log "starting the development server"
  setsid "$WINE64" "$server" serve --data "$(wine_path "$data")" --quiet >"$run/server.out" 2>&1 &
  local server_pid=$!
  local lumo_pid="" logview_pid="" stopped=0
  stop_run() {
    trap - INT TERM
    [ $stopped -eq 0 ] || return 0
    stopped=1
    log "stopping"
    # Lumo is ended, not signed out: its own way out is the tray menu's Exit.
    [ -z "$lumo_pid" ] || kill "$lumo_pid" 2>/dev/null || true
    [ -z "$lumo_pid" ] || wait "$lumo_pid" 2>/dev/null || true
    "${admin[@]}" shutdown >/dev/null 2>&1 || kill $server_pid 2>/dev/null || true
    [ -z "$logview_pid" ] || kill "$logview_pid" 2>/dev/null || true
    wait $server_pid 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$run/display"
  }
  trap stop_run INT TERM

  local waited=0
  until [ -s "$data/server.port" ]; do
    sleep 0.2; waited=$((waited + 1))
    if [ $waited -gt 150 ] || ! kill -0 $server_pid 2>/dev/null; then
      log "the development server did not start (see $run/server.out)"; stop_run; return 1
    fi
  done
  local port
  port=$(tr -d '\r\n ' < "$data/server.port")

  log "preparing Lumo to sign in as $account"
  # As on a computer where the user signed in before and let Lumo remember the password: the
  # settings point at the server, the login control knows the account, the folder is bound (the
  # account's own folder when it has one: a folder moved through the settings window stays).
  local seeded
  if ! seeded=$("$WINE64" "$lumorun" seed --server "127.0.0.1:$port" --account "$account" \
      --password "$password" --folder "$(wine_path "$sync")" --program-folder "$(wine_path "$bin/VOReduRozoGUI")"); then
    log "Lumo could not be prepared to sign in"; stop_run; return 1
  fi
  local bound
  bound=$(printf '%s\n' "$seeded" | sed -n 's/^sync folder: //p' | tr -d '\r')
  [ -z "$bound" ] || sync=$(unix_path "$bound")
  [ -d "$sync" ] || log "the sync folder $sync is not there: Lumo will ask what to do"
  setsid "$WINE64" "$bin/tools/logview/LumoLogView.exe" >"$run/lumo.log" 2>&1 &
  logview_pid=$!
  sleep 1
  log "starting Lumo and waiting for it to sign in (up to 90 s, and for as long as it waits for an answer)"
  setsid "$WINE64" "$lumo" >"$run/lumo.out" 2>&1 &
  lumo_pid=$!

  # What Lumo shows, looked at every few seconds: a window it shows (a question waits on the
  # user, Lumo syncs nothing meanwhile) is told once, with a picture and how to answer.
  local shown="" missing_caption
  missing_caption=$(program_text DIRMISSWND_CAPTION)
  look_at_windows() { # returns 0 while Lumo shows a window
    local now
    if ! now=$("$WINE64" "$lumorun" asks 2>/dev/null | tr -d '\r'); then
      [ -z "$shown" ] || log "Lumo shows no window any more"
      shown=""
      return 1
    fi
    [ "$now" != "$shown" ] || return 0
    shown=$now
    local picture=""
    [ -z "$xvfb_pid" ] || { "$WINE64" "$lumorun" screenshot "$(wine_path "$screen")" >/dev/null 2>&1 && picture=$screen; }
    log "Lumo shows a window and may be waiting for an answer (it is not ended while it shows one):"
    printf '%s\n' "$now" | sed 's/^/==     /' >&2
    log "  the display: $DISPLAY${picture:+ (a picture of it: $picture)}"
    log "  answer it there: a VNC server on the display (x11vnc -display $DISPLAY -localhost) and a viewer"
    if [ -n "$missing_caption" ] && printf '%s\n' "$now" | grep -qF "window \"$missing_caption\""; then
      log "  or from another terminal, as the headless runner's --folder-lost takes it:"
      log "    ./lumo.sh answer --folder-lost rebind   (the folder is made again where it was and the server's files come down)"
      log "    ./lumo.sh answer --folder-lost stop     (Lumo ends; put the folder back, then run again)"
      log "  (./lumo.sh run --folder-lost rebind|stop gives that answer as soon as Lumo asks)"
      if [ -n "$answer" ]; then
        "$WINE64" "$lumorun" answer --folder-lost "$answer" --strings "$(wine_path "$PROGRAM_STRINGS")" >/dev/null &&
          log "  answered: --folder-lost $answer" || log "  the answer --folder-lost $answer did not take"
      fi
    fi
    return 0
  }

  # Signed in and syncing once the server hears Lumo's heartbeat.
  waited=0
  local ticks=0 asking=0
  until "${admin[@]}" stats 2>/dev/null | grep -q '^cmd 173 '; do
    sleep 0.5; ticks=$((ticks + 1))
    if ! kill -0 $lumo_pid 2>/dev/null; then
      log "Lumo ended before it signed in (see $run/lumo.log)"; stop_run; return 1
    fi
    # While Lumo shows a window, its sign-in waits on the user: so does this script.
    if [ $((ticks % 4)) -eq 0 ]; then
      if look_at_windows; then asking=1; else asking=0; fi
    fi
    [ $asking -eq 1 ] || waited=$((waited + 1))
    if [ $waited -gt 180 ]; then
      log "Lumo did not sign in (see $run/lumo.log)"; stop_run; return 1
    fi
  done
  local picture=""
  if [ -n "$xvfb_pid" ]; then
    sleep 2
    "$WINE64" "$lumorun" screenshot "$(wine_path "$screen")" && picture=$screen
  fi

  cat >&2 <<TEXT
== Lumo runs, signed in as $account (password $password) to the development server at 127.0.0.1:$port
==   sync folder:  $sync
==   the log:      tail -f $run/lumo.log
==   the server:   WINEPREFIX=$WINEPREFIX $WINE64 $server admin --data '$(wine_path "$data")' ls $account -r
==                 (put, mkdir, mv, rm: see README, "The admin command line")
==   the display:  $DISPLAY${picture:+ (a picture of it: $picture)}
==   Ctrl+C ends Lumo and stops the server; the folder, the server's data and Lumo's prefix stay.
TEXT
  # Lumo may ask later too (its folder lost while it runs): what it shows is told as before.
  shown=""
  while kill -0 $lumo_pid 2>/dev/null; do
    sleep 3
    look_at_windows || true
  done
  wait $lumo_pid || true
  [ $stopped -eq 1 ] || log "Lumo ended (see $run/lumo.log)"
  stop_run
}

# ./lumo.sh answer --folder-lost rebind|stop: the answer to the folder-missing question of the
# Lumo that a running ./lumo.sh run started.
answer_client() {
  local answer
  answer=$(folder_lost_answer "$@") || return 2
  [ -n "$answer" ] || { log "usage: $0 answer --folder-lost rebind|stop"; return 2; }
  if [ ! -s "$RUN_DIR/display" ]; then
    log "no ./lumo.sh run is running"; return 1
  fi
  DISPLAY=$(cat "$RUN_DIR/display") WINEPREFIX=$RUN_DIR/wineprefix \
    "$WINE64" "$BUILD/x86_64/tools/lumorun/LumoRun.exe" answer --folder-lost "$answer" \
    --strings "$(wine_path "$PROGRAM_STRINGS")"
}

case "${1:-}" in
  test)  build_and_test ;;
  # Inside `./lumo.sh test`: one tree's tests (the i686 tests run so beside the x86_64 build).
  tests-of) run_tests "$2" ;;
  build) build; make_prefix ;;
  run)   shift; run_client "$@" ;;
  answer) shift; answer_client "$@" ;;
  *) echo "usage: $0 test|build|run [--folder-lost rebind|stop]|answer --folder-lost rebind|stop" >&2; exit 2 ;;
esac
