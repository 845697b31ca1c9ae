#!/usr/bin/env bash
# The built program's command line as a shell user meets it: what it prints where, and its exit
# status. Run without any display, so --help and --version prove they need none.
#
#   program.sh MORVEX_BINARY
set -uo pipefail

bin=${1:?usage: program.sh MORVEX_BINARY}
work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME ARGS...: runs the program with no display and a bounded time; sets status, and
# leaves its output in $work/NAME.out and $work/NAME.err.
run() {
    local name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$bin" "$@" \
        >"$work/$name.out" 2>"$work/$name.err"
    status=$?
}

lines() { wc -l <"$1"; }

run help --help
[ "$status" -eq 0 ] || fail "--help: exit $status"
head -n 1 "$work/help.out" | grep -qx 'Usage: morvex \[options\] \[LEARNING-SET \[TEST-SET\]\]' ||
    fail "--help: no usage line on standard output"
[ -s "$work/help.err" ] && fail "--help: wrote to standard error: $(cat "$work/help.err")"

run version --version
[ "$status" -eq 0 ] || fail "--version: exit $status"
grep -qx 'morvex 2\.1' "$work/version.out" || fail "--version: printed '$(cat "$work/version.out")'"
[ -s "$work/version.err" ] && fail "--version: wrote to standard error"

run unknown --frobnicate
[ "$status" -eq 2 ] || fail "unknown option: exit $status, not 2"
head -n 1 "$work/unknown.err" | grep -qx "morvex: Unknown option '--frobnicate'\." ||
    fail "unknown option: first line '$(head -n 1 "$work/unknown.err")'"
sed -n 2p "$work/unknown.err" | grep -q '^Usage: morvex ' || fail "unknown option: no usage"
[ -s "$work/unknown.out" ] && fail "unknown option: wrote to standard output"

# Qt's own options are not taken, and a word after one dash is reported whole.
run platform -platform offscreen
[ "$status" -eq 2 ] || fail "-platform: exit $status, not 2"
head -n 1 "$work/platform.err" | grep -qx "morvex: Unknown option '-platform'\." ||
    fail "-platform: first line '$(head -n 1 "$work/platform.err")'"

# A set file whose name starts with a dash: the refusal says how to open it.
printf '1 1 1\r\n\r\n1\r\n' >"$work/-learn.img"
binpath=$(realpath "$bin")
(cd "$work" && env -u DISPLAY timeout 20 "$binpath" -learn.img >/dev/null 2>dash.err)
status=$?
[ "$status" -eq 2 ] || fail "-learn.img: exit $status, not 2"
head -n 1 "$work/dash.err" |
    grep -qx "morvex: Unknown option '-learn.img'\. To open the file '-learn.img', put -- in front of it\." ||
    fail "-learn.img: first line '$(head -n 1 "$work/dash.err")'"

run nodisplay
[ "$status" -ne 0 ] && [ "$status" -lt 128 ] || fail "no display: exit $status (0, or killed by a signal)"
[ "$(lines "$work/nodisplay.err")" -eq 1 ] ||
    fail "no display: $(lines "$work/nodisplay.err") lines on standard error: $(cat "$work/nodisplay.err")"
grep -q '^morvex: .*DISPLAY is not set.*xvfb-run' "$work/nodisplay.err" ||
    fail "no display: said '$(cat "$work/nodisplay.err")'"

# A display that is named but not there says the same, in one line.
DISPLAY=:97 QT_QPA_PLATFORM=xcb timeout 20 "$bin" >/dev/null 2>"$work/gone.err"
status=$?
[ "$status" -ne 0 ] && [ "$status" -lt 128 ] || fail "absent display :97: exit $status"
[ "$(lines "$work/gone.err")" -eq 1 ] || fail "absent display :97: $(cat "$work/gone.err")"

[ "$failures" -eq 0 ] && echo "program.sh: every check passed"
[ "$failures" -eq 0 ]
