#!/usr/bin/env bash
# The 32-bit Wine loader under qemu-user, for a kernel that cannot run 32-bit programs itself:
#   wine32-under-qemu.sh <program.exe> [arguments...]
# WINEPREFIX must name a prefix made by the 64-bit loader whose windows/syswow64 holds Wine's
# 32-bit builtin modules (cmake/run-test.sh links them in with LUMO_WINE_SYSWOW64). The 64-bit
# server serves it; the loader must not re-execute itself (qemu would lose it). It runs one
# thread well; a second thread or a child process can break it, and an exit may end in SIGKILL
# after the program's last line.
export WINELOADERNOEXEC=1
export WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
exec "${LUMO_QEMU_I386:-qemu-i386}" /usr/lib/wine/wine "$@"
