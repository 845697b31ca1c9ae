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

tag=focus
fail_note="FOCUS_SEED=$seed"
# shellcheck source=xsession.sh
source "$(dirname "$(realpath "$0")")/xsession.sh"
open_session "$bin" "$examples"

# ---- a private X server

start_xvfb

# ---- helpers; every wait has its own timeout

# A pause of 0 to 300 ms: the delays between the steps vary from round to round.
pause() { sleep "0.$(printf '%03d' $((RANDOM % 300)))"; }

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

# The error box carries the program's title too: it is the visible "Morvex" window that is
# not the main window. Waits up to five seconds for it.
error_box() {
    local end=$((SECONDS + 5)) id
    while :; do
        for id in $(xdotool search --onlyvisible --name '^Morvex$' 2>/dev/null); do
            [ "$id" != "$main" ] && { echo "$id"; return 0; }
        done
        [ "$SECONDS" -lt "$end" ] || fail "no error box"
        sleep 0.05
    done
}

# ---- the program

cp "$examples/digits-learn.img" "$examples/digits-test.img" "$work/files/"
# A set named on the command line that cannot be read: its error box comes up before the main
# window has ever had the keyboard, and once it is answered the main window must have it.
start_program no-such-set.img digits-test.img
step="the error box of a set named on the command line"
wait_window Morvex 30 >/dev/null
# Both are named "Morvex": the main window is the wide one.
main=
end=$((SECONDS + 10))
until [ -n "$main" ]; do
    for id in $(xdotool search --onlyvisible --name '^Morvex$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -ge 400 ] && main=$id
    done
    [ -n "$main" ] || { [ "$SECONDS" -lt "$end" ] || fail "no main window"; sleep 0.05; }
done
box=$(error_box)
focus "$box"
keys Return
has_keyboard "$main"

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
    box=$(error_box)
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
