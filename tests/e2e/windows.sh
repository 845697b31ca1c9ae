#!/usr/bin/env bash
# Where the classification window opens, and the keys that close and quit, in the built program
# on a bare X server (Xvfb, no window manager), driven by xdotool:
#  - on a 1280 x 1024 screen the classification window opens beside the main window, both
#    wholly on the screen, and after Calculate its list shows the best line selected; Ctrl+Q
#    while it has the keyboard ends the program;
#  - with the main window moved to the right by the user, it opens at its left; Escape closes
#    the About box; Ctrl+Q in the modal drawing window ends the program; Ctrl+Q while its
#    Append waits on a pipe that nobody reads asks first, and Yes ends the program with the
#    write cancelled;
#  - on an 800 x 600 screen, too small for the two side by side, it opens centred.
#
#   windows.sh MORVEX_BINARY EXAMPLES_DIR
#
# Exit status 0 when all passed, 77 when Xvfb, xauth or xdotool is missing, 1 otherwise.
set -euo pipefail

bin=${1:?usage: windows.sh MORVEX_BINARY EXAMPLES_DIR}
examples=${2:?usage: windows.sh MORVEX_BINARY EXAMPLES_DIR}

tag=windows
# shellcheck source=xsession.sh
source "$(dirname "$(realpath "$0")")/xsession.sh"
open_session "$bin" "$examples"
cp "$examples/digits-learn.img" "$examples/digits-test.img" "$work/files/"

# Sets wx, wy, ww, wh to the place and size of window $1 (no window manager: no frame).
geometry() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}

# The program with both example sets, its main window with the keyboard; sets main.
start_with_sets() {
    start_program digits-learn.img digits-test.img
    main=$(wait_window Morvex 30)
    focus "$main"
}

# The id of a visible window named exactly $1 that is none of the windows $2...; waits 10 s.
another_window() {
    local name=$1 id end=$((SECONDS + 10))
    shift
    while :; do
        for id in $(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); do
            [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
        done
        [ -z "$app_pid" ] || ! ended "$app_pid" || fail "the program ended early"
        [ "$SECONDS" -lt "$end" ] || fail "no other window \"$name\" within 10s"
        sleep 0.05
    done
}

# Classify > Center of gravity; sets cg to the classification window.
open_classification() {
    keys alt+c c
    cg=$(wait_window "Classification to Center of Gravity")
}

# Ctrl+Q, then the program must end by itself, with status 0.
quits() {
    keys ctrl+q
    for ((i = 0; i < 200; i++)); do
        ended "$app_pid" && break
        sleep 0.05
    done
    ended "$app_pid" || fail "the program did not end after Ctrl+Q"
    set +e
    wait "$app_pid"
    local status=$?
    set -e
    app_pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# The colours in the list of the classification window (its left 224 x 438 pixels).
list_colours() {
    timeout 10 import -window "$cg" "$work/cg.png" || fail "no grab of the classification window"
    convert "$work/cg.png" -crop 224x438+0+0 +repage -unique-colors -depth 8 txt:- |
        sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p' | sort | tr '\n' ' '
}
# The colour of a selected line in the program's style.
highlight="#308CC6"

# ---- 1280 x 1024: beside the centred main window

start_xvfb 1280x1024
start_with_sets
step="the classification window on a 1280 x 1024 screen"
geometry "$main"
mx=$wx my=$wy mw=$ww mh=$wh
open_classification
geometry "$main"
mx=$wx my=$wy
geometry "$cg"
log "main window at $mx,$my ${mw}x$mh, classification window at $wx,$wy ${ww}x$wh"
[ "$wx" -eq $((mx + mw)) ] && [ "$wy" -eq "$my" ] ||
    fail "the classification window is at $wx,$wy, not at the main window's right ($((mx + mw)),$my)"
[ "$mx" -ge 0 ] && [ $((wx + ww)) -le 1280 ] ||
    fail "the two windows do not both stand on the screen"

step="Calculate selects the best line"
focus "$cg"
if command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
    before=$(list_colours)
    case "$before" in *"$highlight"*) fail "a line is shown selected before Calculate" ;; esac
    keys alt+c
    end=$((SECONDS + 5))
    until [[ "$(list_colours)" == *"$highlight"* ]]; do
        [ "$SECONDS" -lt "$end" ] || fail "after Calculate no line of the list is shown selected"
        sleep 0.2
    done
else
    log "no ImageMagick: the selected line not checked"
fi

step="Ctrl+Q in the classification window"
focus "$cg"
quits

# ---- the main window moved to the right: the classification window at its left

start_with_sets
step="the classification window beside a moved main window"
xdotool windowmove --sync "$main" 800 100
focus "$main"
open_classification
geometry "$cg"
[ "$wx" -eq $((800 - ww)) ] && [ "$wy" -eq 100 ] ||
    fail "the classification window is at $wx,$wy, not at the main window's left"
geometry "$main"
[ "$wx" -eq 800 ] || fail "the main window moved to $wx although the left had room"
click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.05 click 1; }
focus "$cg"
geometry "$cg"
click "$cg" 375 $((wh - 34))  # Close
wait_no_window "Classification to Center of Gravity"

step="Escape on the About box"
focus "$main"
keys alt+h a
about=$(wait_window About)
focus "$about"
keys Escape
wait_no_window About 5

step="Ctrl+Q in the drawing window"
focus "$main"
keys alt+d d
newimg=$(wait_window "New image parameters")
focus "$newimg"
keys Return
draw=$(wait_window "Draw Image")
focus "$draw"
quits

# A pipe whose reader reads nothing yet: held open here and filled up, so that the drawing's
# bytes wait, and Append shows its progress window.
slow=$work/files/slow.img
mkfifo "$slow"
exec 7<>"$slow"
dd if=/dev/zero of=/dev/stdout bs=4096 count=1024 oflag=nonblock >&7 2>/dev/null || true
start_with_sets
step="Ctrl+Q while Append waits on a slow reader"
keys alt+d d
newimg=$(wait_window "New image parameters")
focus "$newimg"
keys Return
draw=$(wait_window "Draw Image")
focus "$draw"
keys alt+a
dialog=$(wait_window "Append image to file")
focus "$dialog"
xdotool type --delay 10 "$slow"
keys Return
# The progress window, the question and the main window all bear the program's title.
progress=$(another_window Morvex "$main")
focus "$progress"
keys ctrl+q
question=$(another_window Morvex "$main" "$progress")
focus "$question"
sleep 0.3
ended "$app_pid" && fail "the program ended before the question was answered"
keys alt+y
for ((i = 0; i < 100; i++)); do
    ended "$app_pid" && break
    sleep 0.05
done
ended "$app_pid" || fail "the program did not end after Yes"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
# The reader finds only the bytes that filled the pipe: the cancelled write sent nothing.
sent=$(timeout 1 cat <&7 | tr -d '\0' | wc -c || true)
exec 7<&-
[ "$sent" -eq 0 ] || fail "the cancelled Append sent $sent bytes into the pipe"

# ---- 800 x 600: too small for the two side by side

stop "$xvfb_pid"
xvfb_pid=
start_xvfb 800x600
start_with_sets
step="the classification window on an 800 x 600 screen"
geometry "$main"
mx=$wx my=$wy
open_classification
geometry "$cg"
[ "$wx" -eq $(((800 - ww) / 2)) ] && [ "$wy" -eq $(((600 - wh) / 2)) ] ||
    fail "the classification window is at $wx,$wy, not centred"
geometry "$main"
[ "$wx" -eq "$mx" ] && [ "$wy" -eq "$my" ] || fail "the main window moved"
quits
log "passed"
