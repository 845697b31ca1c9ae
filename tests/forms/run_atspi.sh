#!/usr/bin/env bash
# Runs the AT-SPI test program under a session bus of its own and a virtual X server, with Qt's
# accessibility bridge switched on. Where the machine lacks any piece, the program still runs
# and skips its test with the reason.
set -uo pipefail
program=$1
shift

missing=()
command -v dbus-run-session >/dev/null 2>&1 || missing+=("dbus-run-session (dbus-daemon)")
command -v xvfb-run >/dev/null 2>&1 || missing+=("xvfb-run (xvfb)")
launcher=""
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$f" ] && launcher=$f
done
[ -n "$launcher" ] || missing+=("at-spi-bus-launcher (at-spi2-core)")

if [ ${#missing[@]} -ne 0 ]; then
    export MORVEX_ATSPI_SKIP="no AT-SPI bus on this machine: missing ${missing[*]}"
    export QT_QPA_PLATFORM=offscreen
    exec "$program" "$@"
fi

# The X libraries and the bus library keep allocations to the end of the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$program" "$@"
