#!/usr/bin/env bash
# The keyboard after a window or box closes, on a bare X server (Xvfb, no window manager): the
# built program is driven by xdotool through the sequences where the focus could go astray,
# each played many times with varied delays between the steps. After every close the window
# the user was in must hold the X input focus, and Alt+F there must open the File menu.
#
#   focus.sh MORVEX_BINARY EXAMPLES_DIR
#
# Exit status 0 when every round passed, 77 when Xvfb, xauth or xdotool is missing, 1 otherwise.
# FOCUS_ROUNDS sets the number of rounds (8), FOCUS_SEED the seed of the delays.
set -euo pipefail

bin=${1:?usage: focus.sh MORVEX_BINARY EXAMPLES_DIR}
examples=${2:?usage: focus.sh MORVEX_BINARY EXAMPLES_DIR}
rounds=${FOCUS_ROUNDS:-8}
seed=${FOCUS_SEED:-$RANDOM}
RANDOM=$seed

for tool in Xvfb xauth xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "focus: $tool is not installed; skipping"
        exit 77
    fi
done
[ -x "$bin" ] || { echo "focus: no program at $bin" >&2; exit 1; }
bin=$(realpath "$bin")
examples=$(realpath "$examples")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-focus.XXXXXX")
xvfb_pid=
app_pid=
step="start"

log() { echo "focus: $*" >&2; }
fail() {
    log "$*"
    exit 1
}

ended() {
    local st
    { read -r st <"/proc/$1/stat"; } 2>/dev/null || return 0
    st=${st##*) }
    [ "${st:0:1}" = Z ]
}

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 20; i++)); do
        ended "$pid" && break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    { wait "$pid"; } 2>/dev/null || true
}

cleanup() {
    local status=$?
    [ "$BASHPID" = "$$" ] || return 0
    trap - EXIT INT TERM
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        log "FAILED at step: $step (FOCUS_SEED=$seed)"
        [ -s "$work/app.log" ] && { log "program output:"; sed 's/^/    /' "$work/app.log"; }
    fi
    stop "$app_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'log "interrupted"; exit 1' INT TERM

# ---- a private X server

export XAUTHORITY=$work/Xauthority
mkdir -p "$work/home" "$work/runtime" "$work/files"
chmod 700 "$work/runtime"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$work/server.auth" add :0 . "$cookie" 2>/dev/null
step="starting Xvfb"
for ((attempt = 1; attempt <= 30; attempt++)); do
    n=$((200 + (RANDOM % 700)))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    rm -f "$work/displayfd"
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -auth "$work/server.auth" -displayfd 3 \
        3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 100; i++)); do
        [ -s "$work/displayfd" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -s "$work/displayfd" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY=:$n
        xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
        break
    fi
    stop "$xvfb_pid"
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "no free display for Xvfb"
timeout 10 xdotool getdisplaygeometry >/dev/null || fail "cannot reach Xvfb on $DISPLAY"

# ---- helpers; every wait has its own timeout

# A pause of 0 to 300 ms: the delays between the steps vary from round to round.
pause() { sleep "0.$(printf '%03d' $((RANDOM % 300)))"; }

# The id of the visible window named exactly $1, waiting up to $2 seconds (10).
wait_window() {
    local id end=$((SECONDS + ${2:-10}))
    until id=$(timeout 1 xdotool search --sync --onlyvisible --limit 1 --name "^$1\$" \
        2>/dev/null); do
        ended "$app_pid" && fail "the program ended early"
        [ "$SECONDS" -lt "$end" ] || fail "no window \"$1\" within ${2:-10}s"
    done
    echo "${id%%$'\n'*}"
}

wait_no_window() {
    local end=$((SECONDS + 10))
    while xdotool search --onlyvisible --limit 1 --name "^$1\$" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || fail "window \"$1\" still open after 10s"
        sleep 0.05
    done
}

# A user's click into a new window: without a window manager nobody else gives it the focus.
focus() {
    for ((i = 0; i < 20; i++)); do
        timeout 2 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "window $1 did not take the focus"
}

keys() { xdotool key --delay 30 "$@"; }

click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.05 click 1; }

# The checks after a close: window $1 holds the keyboard (within a second, as the program may
# still be handling the close), and Alt+F there opens the File menu: its Open Learn set item
# then opens its dialog, which Escape closes again.
# Waits up to two seconds for window $1 to hold the X focus; $2 says after what.
focus_back() {
    local win=$1 end=$((SECONDS + 2)) now
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ]; do
        if [ "$SECONDS" -ge "$end" ]; then
            now=$(xdotool getwindowfocus 2>/dev/null || echo none)
            fail "after $2 the focus is on $now ($(xdotool getwindowname "$now" 2>/dev/null ||
                echo no name)), not on window $win"
        fi
        sleep 0.05
    done
}

has_keyboard() {
    local win=$1
    focus_back "$win" "$step"
    pause
    keys alt+f
    sleep 0.2
    keys l
    local dlg
    dlg=$(wait_window "Open learning set" 5) || fail "after $step Alt+F opened no menu"
    focus "$dlg"
    keys Escape
    wait_no_window "Open learning set"
    focus_back "$win" "$step and a cancelled file dialog"
}

# Types $2 into the file dialog named $1 and accepts it.
type_name() {
    local dlg
    dlg=$(wait_window "$1")
    pause
    focus "$dlg"
    keys ctrl+a
    xdotool type --delay 10 -- "$2"
    pause
    keys Return
}

# ---- the program

cp "$examples/digits-learn.img" "$examples/digits-test.img" "$work/files/"
step="starting the program"
env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" \
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan.supp" \
    bash -c 'cd "$1" && exec "$2"' _ "$work/files" "$bin" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window Morvex 30)
focus "$main"

# Both sets, for the classification window.
step="opening the sets"
keys alt+f l
type_name "Open learning set" "$work/files/digits-learn.img"
wait_no_window "Open learning set"
has_keyboard "$main"
keys alt+f t
type_name "Open test set" "$work/files/digits-test.img"
wait_no_window "Open test set"
has_keyboard "$main"

for ((round = 1; round <= rounds; round++)); do
    step="round $round: an error box after the open dialog"
    pause
    keys alt+f l
    type_name "Open learning set" "$work/files/no-such-set.img"
    # The error box carries the program's title too: it is the visible "Morvex" window that is
    # not the main window.
    end=$((SECONDS + 5))
    box=
    while [ -z "$box" ]; do
        for id in $(xdotool search --onlyvisible --name '^Morvex$' 2>/dev/null); do
            [ "$id" != "$main" ] && box=$id
        done
        [ -n "$box" ] || { [ "$SECONDS" -lt "$end" ] || fail "no error box"; sleep 0.05; }
    done
    pause
    focus "$box"
    keys Return
    has_keyboard "$main"

    step="round $round: Close of the classification window"
    pause
    keys alt+c c
    cg=$(wait_window "Classification to Center of Gravity")
    pause
    focus "$cg"
    eval "$(xdotool getwindowgeometry --shell "$cg")"
    click "$cg" 375 $((HEIGHT - 34))
    wait_no_window "Classification to Center of Gravity"
    has_keyboard "$main"

    step="round $round: Close of the drawing window"
    pause
    keys alt+d d
    newimg=$(wait_window "New image parameters")
    pause
    focus "$newimg"
    keys Return
    draw=$(wait_window "Draw Image")
    pause
    focus "$draw"
    click "$draw" 290 360
    wait_no_window "Draw Image"
    has_keyboard "$main"
done

# The desktop's quit key ends the program as File > Exit does.
step="Ctrl+Q"
keys ctrl+q
for ((i = 0; i < 200; i++)); do
    ended "$app_pid" && break
    sleep 0.05
done
ended "$app_pid" || fail "the program did not end after Ctrl+Q"
set +e
wait "$app_pid"
status=$?
set -e
app_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
log "passed $rounds rounds (FOCUS_SEED=$seed)"
