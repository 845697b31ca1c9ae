#!/usr/bin/env bash
# Drives the built program as a user would: a separate process on a private Xvfb display, only
# keyboard accelerators and the mouse through xdotool, the real file dialogs; checks the files
# the program writes and that it ends with status 0 after Ctrl+F4.
#
#   e2e.sh MORVEX_BINARY EXAMPLES_DIR
#
# Exit status 0 when every check passed, 77 when Xvfb, xauth or xdotool is missing (CTest shows
# the test as skipped), 1 otherwise. E2E_SHOTS=DIR keeps the screenshots in DIR; on a failure
# the last screen is kept as e2e-failure.png in the current folder.
set -euo pipefail

bin=${1:?usage: e2e.sh MORVEX_BINARY EXAMPLES_DIR}
examples=${2:?usage: e2e.sh MORVEX_BINARY EXAMPLES_DIR}
deadline=${E2E_DEADLINE:-180}  # seconds for the whole session, below CTest's timeout
# E2E_SCALE=2 runs the program with a device pixel ratio of 2: the screen is twice as large,
# and every place the script points at is its design place times two.
scale=${E2E_SCALE:-1}
case $scale in 1 | 2) ;; *) echo "e2e: E2E_SCALE must be 1 or 2" >&2; exit 1 ;; esac

tag=e2e
# shellcheck source=xsession.sh
source "$(dirname "$(realpath "$0")")/xsession.sh"
open_session "$bin" "$examples"

screenshot() {
    if command -v import >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ]; then
        timeout 10 import -window root "$1" 2>/dev/null || true
    fi
}
on_failure() { screenshot "$PWD/e2e-failure.png"; }

# Runs command $2... in the background after $1 seconds unless stopped first; sets timer_pid.
# A fresh shell, so that none of this script's traps run in it, and its sleep goes with it.
timer() {
    bash -c 'trap "kill \$s 2>/dev/null; exit 0" TERM; sleep "$0" & s=$!; wait $s; exec "$@"' \
        "$@" &
    timer_pid=$!
}

# The whole session is bounded even if a step hangs in a way no single timeout catches.
# The program and the server go first: a step waiting on them then fails at once, and this
# script, which takes the signal only between commands, gets to its cleanup.
timer "$deadline" bash -c '
    echo "e2e: still running after ${0}s, giving up" >&2
    for f in "${@:2}"; do [ -s "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null; done
    kill -TERM "$1"' "$deadline" $$ "$work/app.pid" "$work/xvfb.pid"
watchdog_pid=$timer_pid

# ---- a private X server

start_xvfb

shot_no=0
shot() {  # name [window]: a screenshot of the screen or one window, for a person to look at
    shot_no=$((shot_no + 1))
    if [ -n "${E2E_SHOTS:-}" ] && command -v import >/dev/null 2>&1; then
        mkdir -p "$E2E_SHOTS"
        timeout 10 import -window "${2:-root}" "$E2E_SHOTS/$(printf '%02d' "$shot_no")-$1.png" \
            2>/dev/null || log "no screenshot $1"
    fi
}

# ---- window helpers

# Runs "keys $2..." in window $1 until a window named $3 shows (three tries, as a menu can miss
# a key that arrives before it is open), and prints that window's id.
keys_until_window() {
    local win=$1 name=$3 id try
    shift
    local seq=$1
    for try in 1 2 3; do
        focus "$win"
        keys $seq
        if id=$(timeout 5 xdotool search --sync --onlyvisible --limit 1 --name "^${name}\$" \
            2>/dev/null); then
            echo "${id%%$'\n'*}"
            return 0
        fi
        log "no \"$name\" after keys $seq (try $try)"
        keys Escape Escape
    done
    fail "keys $seq in window $win never opened \"$name\""
}

# Types file name $4 into the file dialog named $3 that keys $2 open in window $1, and accepts
# it.
choose_file() {
    local win=$1 open_keys=$2 title=$3 file=$4 dlg
    dlg=$(keys_until_window "$win" "$open_keys" "$title")
    focus "$dlg"
    # The name field has the focus and may hold the last name: replace all of it.
    keys ctrl+a
    xdotool type --delay 10 -- "$file"
    keys Return
    # A completion list can take the first Return; a second one accepts the dialog.
    local end=$((SECONDS + 5))
    while xdotool search --onlyvisible --limit 1 --name "^${title}\$" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$end" ]; then
            focus "$dlg"
            keys Return
            wait_no_window "$title" 5
            break
        fi
        sleep 0.05
    done
}

# A left click at x $2, y $3 (design pixels) of window $1.
click() {
    xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)) sleep 0.03 click 1
}

# Waits until file $1 exists and its size has settled (the program writes and closes it).
wait_file() {
    local end=$((SECONDS + 10)) size=-1 now
    while :; do
        now=$(stat -c %s "$1" 2>/dev/null || echo -1)
        [ "$now" -ge 0 ] && [ "$now" = "$size" ] && return 0
        [ "$SECONDS" -lt "$end" ] || fail "no file $1 within 10s"
        size=$now
        sleep 0.1
    done
}

# Waits up to $1 seconds for the program to end; sets app_status (137 when it had to be
# killed).
wait_exit() {
    local end=$((SECONDS + $1))
    until ended "$app_pid"; do
        if [ "$SECONDS" -ge "$end" ]; then
            log "the program is still running after $1s"
            kill -KILL "$app_pid"
            break
        fi
        sleep 0.05
    done
    set +e
    wait "$app_pid"
    app_status=$?
    set -e
    app_pid=
}

# ---- the image set files, read here independently of the program

# Prints the cells of image $2 of set file $1 as one string of 0 and 1, row after row.
set_image() {
    local file=$1 k=$2 rows cols line i r
    local -a lines
    mapfile -t lines <<<"$(tr -d '\r' <"$file")"
    read -r _ rows cols <<<"${lines[0]}"
    i=$((1 + (k - 1) * (rows + 1) + 1))  # past the header and k-1 images, past the separator
    local out=""
    for ((r = 0; r < rows; r++)); do
        line=${lines[i + r]}
        out+=${line:0:cols}
    done
    echo "$out"
}

set_count() { tr -d '\r' <"$1" | head -n1 | { read -r n _; echo "$n"; }; }

hamming() {  # two equal-length strings of 0 and 1: the number of places where they differ
    local a=$1 b=$2 d=0 i
    for ((i = 0; i < ${#a}; i++)); do
        [ "${a:i:1}" = "${b:i:1}" ] || d=$((d + 1))
    done
    echo "$d"
}

# ---- the session

cp "$examples/digits-learn.img" "$examples/digits-test.img" "$work/files/"

start_program

step="main window"
main=$(wait_window Morvex 30)
focus "$main"
shot start

step="File > Open Learn set"
choose_file "$main" "alt+f l" "Open learning set" "$work/files/digits-learn.img"
shot learning-set

step="File > Open Test set"
# The dialog starts in the folder of the name chosen last, so the bare name is enough.
choose_file "$main" "alt+f t" "Open test set" "digits-test.img"
shot test-set
shot main-window "$main"

step="checking the set pictures"
# Both pictures, grabbed from the X server, hold only pure black and white: at a pixel ratio of
# 2 a smoothed blit would put greys at every cell edge. The client area is the window below the
# menu bar; each picture is at 20,60 in its 200 x 370 panel, the panels at 32,16 and 240,16.
# The file dialog has only just closed: until the program has repainted what it covered, a grab
# can still hold the dialog's pixels, so the grab is retried for a while before it counts.
picture_colours() {  # left: the sorted colours of that picture in a fresh grab of the window
    local crop="$((160 * scale))x$((300 * scale))+$((($1 + 20) * scale))+$(((menu_h + 76) * scale))"
    convert "$work/main.png" -crop "$crop" +repage -unique-colors -depth 8 txt:- |
        sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p' | sort | tr '\n' ' '
}
if command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
    win_h=$(($(xdotool getwindowgeometry --shell "$main" | sed -n "s/^HEIGHT=//p") / scale))
    menu_h=$((win_h - 498))
    end=$((SECONDS + 10))
    while :; do
        timeout 10 import -window "$main" "$work/main.png" || fail "no grab of the main window"
        left_colours=$(picture_colours 32)
        right_colours=$(picture_colours 240)
        [ "$left_colours" = "#000000 #FFFFFF " ] && [ "$right_colours" = "#000000 #FFFFFF " ] &&
            break
        [ "$SECONDS" -lt "$end" ] ||
            fail "the pictures hold colours $left_colours/ $right_colours, not only black and white"
        sleep 0.2
    done
    log "set pictures: only black and white pixels"
else
    log "no ImageMagick: set pictures not checked"
fi

# ---- classification: Hamming distances of test image 1 to every learning image

step="Classify > Center of gravity"
cntgrav=$(keys_until_window "$main" "alt+c c" "Classification to Center of Gravity")
focus "$cntgrav"

step="choosing Hamming"
# "Hamming" has no accelerator: a click on the button, at its design place in the window (the
# distance panel's 226 pixels at the right, its group box at 8,184, the button at 32,60 in it).
cg_w=$(($(xdotool getwindowgeometry --shell "$cntgrav" | sed -n "s/^WIDTH=//p") / scale))
click "$cntgrav" $((cg_w - 226 + 8 + 32 + 30)) $((184 + 60 + 8))

step="Calculate, then Save"
focus "$cntgrav"
keys alt+c
results=$work/files/digits.res
choose_file "$cntgrav" "alt+s" "Save results" "$results"
wait_file "$results"
shot hamming
xdotool windowraise "$main"
shot best-match  # the main window shows the nearest learning image

step="checking the results file"
test_img=$(set_image "$work/files/digits-test.img" 1)
expected=$work/expected.res
: >"$expected"
count=$(set_count "$work/files/digits-learn.img")
for ((n = 1; n <= count; n++)); do
    d=$(hamming "$test_img" "$(set_image "$work/files/digits-learn.img" "$n")")
    printf 'Dh[%d] = %d\r\n' "$n" "$d" >>"$expected"
done
cmp "$expected" "$results" || fail "results file differs: $(od -c "$results" | head -20)"
log "results file: $count Hamming lines as computed here"

# ---- drawing: a 10 x 10 figure painted with both buttons, appended to a new file

step="Draw > Draw Image"
newimg=$(keys_until_window "$main" "alt+d d" "New image parameters")
focus "$newimg"
keys Return  # OK is the default button; the size offered the first time is 10 x 10
draw=$(wait_window "Draw Image")
wait_no_window "New image parameters"

step="painting"
rows=10 cols=10 pic_w=367 pic_h=312
declare -A figure=()
# A cell's point: the middle of the square drawn for it (cells of pic_w div cols wide).
point_of() {  # row col
    local cw=$((pic_w / cols)) ch=$((pic_h / rows))
    echo $((($2 - 1) * cw + cw / 2)) $((($1 - 1) * ch + ch / 2))
}
# The cell the program must paint for a point: the picture's width and height are shared out
# among the columns and rows.
paint_at() {  # x y value
    figure[$(( $2 * rows / pic_h + 1 )),$(( $1 * cols / pic_w + 1 ))]=$3
}
drag=()
stroke() {  # button value cell... : press at the first cell, move over the others, release
    local button=$1 value=$2 first=1 cell x y
    shift 2
    for cell in "$@"; do
        read -r x y <<<"$(point_of ${cell/,/ })"
        drag+=(mousemove --window "$draw" $((x * scale)) $((y * scale)))
        [ "$first" = 1 ] && drag+=(mousedown "$button") && first=0
        drag+=(sleep 0.03)
        paint_at "$x" "$y" "$value"
    done
    drag+=(mouseup "$button" sleep 0.03)
}
focus "$draw"
# A seven: the bar, then the stroke down to the left; then the right button takes back one
# cell of the bar.
stroke 1 1 2,2 2,3 2,4 2,5 2,6 2,7 2,8 3,8 4,7 5,6 6,5 7,4 8,4 9,4
stroke 3 0 2,2
xdotool "${drag[@]}"
# A move with no button held paints nothing.
xdotool mousemove --window "$draw" $((18 * scale)) $((15 * scale)) sleep 0.03
shot drawing

step="Append"
drawn=drawn.img  # the dialog starts in the folder of the results file
choose_file "$draw" "alt+a" "Append image to file" "$drawn"
wait_file "$work/files/$drawn"

step="checking the appended image"
printf '\r\n' >"$work/expected.img"
for ((r = 1; r <= rows; r++)); do
    line=
    for ((c = 1; c <= cols; c++)); do line+=${figure[$r,$c]:-0}; done
    printf '%s\r\n' "$line" >>"$work/expected.img"
done
cmp "$work/expected.img" "$work/files/$drawn" ||
    fail "appended image differs: $(od -c "$work/files/$drawn" | head -20)"
log "appended image: $(grep -c 1 "$work/expected.img") rows with figure cells, as painted"

step="closing the drawing window"
# "Close" has no accelerator and Escape does not press it: a click, at 251,35 in the 82-pixel
# bottom panel.
click "$draw" $((251 + 39)) $((312 + 35 + 13))
wait_no_window "Draw Image"

step="Ctrl+F4"
focus "$main"
keys ctrl+F4
wait_exit 20
[ "$app_status" -eq 0 ] || fail "the program ended with status $app_status"
if grep -q -e 'runtime error' -e 'Sanitizer' "$work/app.log"; then
    fail "the sanitizers reported faults"
fi
log "passed"
