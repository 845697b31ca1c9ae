#!/usr/bin/env bash
# The processor time one real mouse click on Calculate costs, on an X server: the program runs
# as its own process on a private Xvfb display with both sets at capacity (100 images of
# 50 x 50 cells), xdotool clicks the button through the server, and the time the program's
# threads spent on a processor (from /proc, in nanoseconds) is read before and after: the same
# Calculate again and again (the same lines each time), and a Calculate after each step of M
# (up to 2, down to 1 again), which lists other lines each time. Beside it,
# the same number of clicks on an empty place of the same window: what the X events, the
# pointer and the button press cost without any work behind them. Then the reference: a plain
# Qt push button at the same place in a window of the same size (bench_plainbutton, built
# beside the program in bench/), clicked the same number of times on the same server. For each
# of the two, the time from the press to the last pixel the click paints, as the X server sees
# it (bench_xpaint, built beside it: the median of CLICKS clicks, each ended by its last damage
# in the program's windows, with what those paints covered).
#
#   xclick.sh MORVEX_BINARY [CLICKS] [PLAIN_BUTTON_BINARY]
#
# Prints one line per figure; exit status 77 when Xvfb, xauth or xdotool is missing.
set -euo pipefail

tag=xclick
here=$(dirname "$(realpath "$0")")
# shellcheck source=../tests/e2e/xsession.sh
source "$here/../tests/e2e/xsession.sh"

clicks=${2:-200}
open_session "${1:?usage: xclick.sh MORVEX_BINARY [CLICKS] [PLAIN_BUTTON_BINARY]}" "$here/../examples"
plain=${3:-$(dirname "$bin")/../bench/bench_plainbutton}
[ -x "$plain" ] || fail "no plain button program at $plain"
xpaint=$(dirname "$plain")/bench_xpaint
[ -x "$xpaint" ] || fail "no bench_xpaint beside $plain"

# Two set files at capacity, each image its own pattern, so every distance differs.
capacity_set() {
    awk -v seed="$2" 'BEGIN {
        printf "100 50 50\r\n"
        for (i = 0; i < 100; i++) {
            printf "\r\n"
            for (r = 0; r < 50; r++) {
                line = ""
                for (c = 0; c < 50; c++) line = line ((i * 7 + r * 3 + c * seed) % 5 < 2 ? "1" : "0")
                printf "%s\r\n", line
            }
        }
    }' >"$1"
}
capacity_set "$work/files/learn.img" 1
capacity_set "$work/files/test.img" 2

# The nanoseconds the program's threads have run so far.
cpu_ns() {
    cat /proc/"$app_pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
}

# Clicks $clicks times at x $2, y $3 of window $1, a click every 25 ms, then waits for the
# last one's paint; prints the processor time per click in microseconds.
cpu_per_click() {
    local before after
    xdotool mousemove --window "$1" "$2" "$3"
    sleep 0.3
    before=$(cpu_ns)
    xdotool click --repeat "$clicks" --delay 25 1
    sleep 0.5
    after=$(cpu_ns)
    echo $(((after - before) / clicks / 1000))
}

start_xvfb
start_program learn.img test.img
main=$(wait_window Morvex 30)
step="Classify > Center of gravity"
focus "$main"
keys alt+c c
cntgrav=$(wait_window "Classification to Center of Gravity")
height=$(xdotool getwindowgeometry --shell "$cntgrav" | sed -n "s/^HEIGHT=//p")
# The buttons' panel is the window's bottom 82 pixels; Calculate is 90 x 27 at 30,35 in it.
calc_x=75 calc_y=$((height - 82 + 48))
# The same panel's right end, under no control.
empty_x=440 empty_y=$((height - 5))
# The arrows of the M scroll bar (113 x 18 at 105,127 in the 226 pixels wide panel on the right).
width=$(xdotool getwindowgeometry --shell "$cntgrav" | sed -n "s/^WIDTH=//p")
m_down_x=$((width - 226 + 105 + 8)) m_up_x=$((width - 226 + 105 + 113 - 8)) m_y=$((127 + 9))

step="clicking"
cpu_per_click "$cntgrav" "$calc_x" "$calc_y" >/dev/null  # the first clicks warm the caches
calculate=$(cpu_per_click "$cntgrav" "$calc_x" "$calc_y")
empty=$(cpu_per_click "$cntgrav" "$empty_x" "$empty_y")
echo "processor time per real click on Calculate (Minkowski M = 1, the same lines each time): $calculate us"
echo "the same clicks on an empty place of the window: $empty us"
# A Calculate that lists other lines each time: M goes up to 2 and down to 1 again, one step
# before each Calculate (a step empties the list). The steps' own processor time, taken alone
# the same number of times, is taken off.
m_step() {  # the n-th step: up when n is even
    if (($1 % 2 == 0)); then
        xdotool mousemove --window "$cntgrav" "$m_up_x" "$m_y" click 1
    else
        xdotool mousemove --window "$cntgrav" "$m_down_x" "$m_y" click 1
    fi
    sleep 0.025
}
step="Calculate after a step of M"
before=$(cpu_ns)
for ((i = 0; i < clicks; i++)); do m_step "$i"; done
middle=$(cpu_ns)
for ((i = 0; i < clicks; i++)); do
    m_step "$i"
    xdotool mousemove --window "$cntgrav" "$calc_x" "$calc_y" click 1
    sleep 0.025
done
sleep 0.5
after=$(cpu_ns)
echo "processor time per real click on Calculate after a step of M (other lines each time): $((((after - middle) - (middle - before)) / clicks / 1000)) us"
step="press to the last pixel"
"$xpaint" "$cntgrav,$main" "$calc_x" "$calc_y" "$clicks" >"$work/xpaint"
read -r median low high <"$work/xpaint"
echo "press to the last pixel of a click on Calculate: $median us (median; $low to $high)"
tail -n +2 "$work/xpaint" | sed "s/^window $cntgrav:/  classification window:/; s/^window $main:/  main window:/"
"$xpaint" "$cntgrav,$main" "$calc_x" "$calc_y" "$clicks" \
    --before "$m_up_x,$m_y,$m_down_x,$m_y" >"$work/xpaint"
read -r median low high <"$work/xpaint"
echo "press to the last pixel of a click on Calculate after a step of M: $median us (median; $low to $high)"
tail -n +2 "$work/xpaint" | sed "s/^window $cntgrav:/  classification window:/; s/^window $main:/  main window:/"

# The plain button, alone on the same server.
stop "$app_pid"
app_pid=
bin=$(realpath "$plain")
start_program
window=$(wait_window "Plain button" 30)
cpu_per_click "$window" 75 $((438 + 48)) >/dev/null
button=$(cpu_per_click "$window" 75 $((438 + 48)))
echo "the same clicks on a plain Qt push button at the same place in a window of the same size: $button us"
"$xpaint" "$window" 75 $((438 + 48)) "$clicks" >"$work/xpaint"
read -r median low high <"$work/xpaint"
echo "press to the last pixel of a click on the plain button: $median us (median; $low to $high)"
tail -n +2 "$work/xpaint" | sed "s/^window $window:/  its window:/"
