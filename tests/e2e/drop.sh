#!/usr/bin/env bash
# Set files dropped on the main window by another program, through the X server's own
# drag-and-drop protocol, on a bare X server (Xvfb, no window manager): a small drag source
# stands in for a file manager, and xdotool moves the mouse from it onto the main window.
#  - two files open as the learning set and the test set: Classify > Center of gravity then
#    opens the classification window;
#  - one file asks with a menu at the drop point: its first item opens the learning set (the
#    warning box says the test set is missing), its second the test set;
#  - three files are refused;
#  - two files open also where a name is no UTF-8.
#
#   drop.sh MORVEX_BINARY DRAG_SOURCE_BINARY EXAMPLES_DIR
#
# Exit status 0 when all passed, 77 when Xvfb, xauth or xdotool is missing, 1 otherwise.
set -euo pipefail

bin=${1:?usage: drop.sh MORVEX_BINARY DRAG_SOURCE_BINARY EXAMPLES_DIR}
source_bin=$(realpath "${2:?usage: drop.sh MORVEX_BINARY DRAG_SOURCE_BINARY EXAMPLES_DIR}")
examples=${3:?usage: drop.sh MORVEX_BINARY DRAG_SOURCE_BINARY EXAMPLES_DIR}

tag=drop
source_pid=
on_failure() {
    [ -s "$work/source.log" ] && { log "drag source output:"; sed 's/^/    /' "$work/source.log"; }
    stop_source
}
# shellcheck source=xsession.sh
source "$(dirname "$(realpath "$0")")/xsession.sh"
open_session "$bin" "$examples"
cp "$examples/digits-learn.img" "$examples/digits-test.img" "$work/files/"
learn=$work/files/digits-learn.img
test_set=$work/files/digits-test.img

start_xvfb
start_program
main=$(wait_window Morvex 30)
focus "$main"

# A file manager stays when its files have been dropped: the drag source goes only once the
# drop's outcome has been looked at.
stop_source() {
    if [ -n "$source_pid" ]; then stop "$source_pid"; fi
    source_pid=
}

# Drags the files given from a fresh drag source onto client point 200,200 of the main window
# and drops them there; sets outcome to "dropped" or "refused", as the drag source saw the drop
# end.
drag_files() {
    stop_source
    : >"$work/source.log"
    env -i PATH="$PATH" HOME="$work/home" DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" \
        QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
        "$source_bin" "$@" >"$work/source.log" 2>&1 &
    source_pid=$!
    local src X Y WIDTH HEIGHT WINDOW SCREEN s
    src=$(wait_window "Drag source")
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove --window "$src" 60 60 sleep 0.2 mousedown 1 sleep 0.2
    # In steps, as a hand moves: the drag follows the pointer's motion.
    for s in 1 2 3 4 5 6; do
        xdotool mousemove $((60 + (X + 200 - 60) * s / 6)) $((60 + (Y + 220 - 60) * s / 6))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    for ((i = 0; i < 100; i++)); do
        [ -s "$work/source.log" ] && break
        sleep 0.05
    done
    outcome=$(grep -o -m1 -E 'dropped|refused' "$work/source.log" || echo "no end of the drag")
}

# The menu at the drop point has the keyboard: item $1 (1 or 2) is chosen by keys, with the
# pointer moved off the menu so that it makes no item the current one.
choose() {
    xdotool mousemove 5 1000
    sleep 0.3
    if [ "$1" -eq 1 ]; then keys Down Return; else keys Down Down Return; fi
}

step="dropping three files"
drag_files "$learn" "$test_set" "$learn"
[ "$outcome" = refused ] || fail "three files were taken (the drag source saw: $outcome)"

step="dropping the learning set alone"
drag_files "$learn"
[ "$outcome" = dropped ] || fail "one file was refused (the drag source saw: $outcome)"
choose 1
focus "$main"
keys alt+c c
warning=$(wait_window Warning 5)
focus "$warning"
keys Return
wait_no_window Warning

step="dropping the test set alone"
drag_files "$test_set"
[ "$outcome" = dropped ] || fail "one file was refused (the drag source saw: $outcome)"
choose 2
focus "$main"
keys alt+c c
wait_window "Classification to Center of Gravity" 5 >/dev/null
stop "$app_pid"
app_pid=

# The learning set's name is no UTF-8: the drop hands over its bytes, as the command line does.
odd_learn=$work/files/$'learn\xff\xfe.img'
cp "$learn" "$odd_learn"
start_program
main=$(wait_window Morvex 30)
focus "$main"
step="dropping two files, the first named in no UTF-8"
drag_files "$odd_learn" "$test_set"
[ "$outcome" = dropped ] || fail "two files were refused (the drag source saw: $outcome)"
focus "$main"
keys alt+c c
wait_window "Classification to Center of Gravity" 5 >/dev/null
stop_source
log "passed"
