# Sourced by the scripts that drive the built program as a separate process on a private Xvfb
# display: the checks before a session, its folder and clean-up, the X server, the program's
# start in a clean environment, and the waits for windows and the focus.
#
# Before sourcing, the script sets tag (the first word of its messages and of its folder's name)
# and, when the program runs at a device pixel ratio of 2, scale=2. Then it calls
# open_session BINARY EXAMPLES_DIR, start_xvfb and start_program; the clean-up on exit is set up
# here. A script may add on_failure (called after a failure is logged, with the X server still
# up) and fail_note (said beside the failed step).

scale=${scale:-1}
fail_note=${fail_note:-}

log() { echo "$tag: $*" >&2; }

fail() {
    log "$*"
    exit 1
}

# Whether child $1 has ended; an ended child stays a zombie until it is waited for.
ended() {
    local st
    { read -r st <"/proc/$1/stat"; } 2>/dev/null || return 0
    st=${st##*) }
    [ "${st:0:1}" = Z ]
}

stop() {  # child pid: TERM, a short grace, then KILL; reaps it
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
    # Only the script itself cleans up, never a subshell that bash hands the trap on to.
    [ "$BASHPID" = "$$" ] || return 0
    trap - EXIT INT TERM
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        log "FAILED at step: $step${fail_note:+ ($fail_note)}"
        if [ "$(type -t on_failure)" = function ]; then on_failure; fi
        [ -s "$work/app.log" ] && { log "program output:"; sed 's/^/    /' "$work/app.log"; }
    fi
    stop "$watchdog_pid"
    stop "$app_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    exit "$status"
}

# open_session BINARY EXAMPLES_DIR: exits 77 (CTest's skip) when a tool is missing; sets bin and
# examples to full paths, work to a fresh folder (home, runtime and files in it) that goes at
# the end, and the clean-up.
open_session() {
    local tool
    for tool in Xvfb xauth xdotool; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tag: $tool is not installed; skipping"
            exit 77
        fi
    done
    [ -x "$1" ] || { echo "$tag: no program at $1" >&2; exit 1; }
    bin=$(realpath "$1")
    examples=$(realpath "$2")

    work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-$tag.XXXXXX")
    xvfb_pid=
    app_pid=
    watchdog_pid=
    step="start"
    trap cleanup EXIT
    trap 'log "interrupted"; exit 1' INT TERM

    mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" \
        "$work/files"
    chmod 700 "$work/runtime"
    export XAUTHORITY=$work/Xauthority
}

# A private X server of 1280 x 1024 design pixels, or the WIDTHxHEIGHT given, on a free display;
# sets DISPLAY and xvfb_pid.
start_xvfb() {
    local cookie n attempt size=${1:-1280x1024}
    local width=${size%x*} height=${size#*x}
    step="starting Xvfb"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server accepts every cookie in its file, whatever display it names.
    xauth -q -f "$work/server.auth" add :0 . "$cookie" 2>/dev/null
    for ((attempt = 1; attempt <= 30; attempt++)); do
        n=$((200 + (RANDOM % 700)))
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        rm -f "$work/displayfd"
        Xvfb ":$n" -screen 0 $((width * scale))x$((height * scale))x24 -nolisten tcp \
            -auth "$work/server.auth" -displayfd 3 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        echo "$xvfb_pid" >"$work/xvfb.pid"
        # Xvfb writes its display number to the descriptor once it accepts clients.
        for ((i = 0; i < 100; i++)); do
            [ -s "$work/displayfd" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.05
        done
        if [ -s "$work/displayfd" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=:$n
            xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
            timeout 10 xdotool getdisplaygeometry >/dev/null ||
                fail "cannot reach Xvfb on $DISPLAY"
            log "Xvfb on $DISPLAY"
            return 0
        fi
        stop "$xvfb_pid"  # another server took the number first: try another
        xvfb_pid=
        log "display :$n was taken (attempt $attempt)"
    done
    fail "no free display for Xvfb"
}

# Starts the program in the folder of the files, with the arguments given, in a clean
# environment: no settings, styles or scale factors of the caller's desktop. Sets app_pid; its
# output goes to $work/app.log.
start_program() {
    # A sanitized build reports leaks at exit; those of the system's D-Bus library are not ours.
    local lsan="suppressions=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/lsan.supp"
    step="starting the program"
    env -i PATH="$PATH" HOME="$work/home" USER="${USER:-$tag}" LANG=C.UTF-8 \
        DISPLAY="$DISPLAY" XAUTHORITY="$XAUTHORITY" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
        XDG_RUNTIME_DIR="$work/runtime" \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        LSAN_OPTIONS="$lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        bash -c 'cd "$1" && shift && exec "$@"' _ "$work/files" "$bin" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    echo "$app_pid" >"$work/app.pid"
}

# ---- window helpers; every wait has its own timeout

# The id of the visible window whose name is exactly $1, waiting up to $2 seconds (10).
wait_window() {
    local name=$1 t=${2:-10} id end
    end=$((SECONDS + t))
    until id=$(timeout 1 xdotool search --sync --onlyvisible --limit 1 --name "^${name}\$" \
        2>/dev/null); do
        [ -z "$app_pid" ] || ! ended "$app_pid" || fail "the program ended early"
        [ "$SECONDS" -lt "$end" ] || fail "no window \"$name\" within ${t}s"
    done
    echo "${id%%$'\n'*}"
}

# Waits up to $2 seconds (10) until no visible window is named exactly $1.
wait_no_window() {
    local name=$1 t=${2:-10} end
    end=$((SECONDS + t))
    while xdotool search --onlyvisible --limit 1 --name "^${name}\$" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || fail "window \"$name\" still open after ${t}s"
        sleep 0.05
    done
}

# Gives the keyboard focus to window $1, as a user's click would; without a window manager
# nobody else does.
focus() {
    local id=$1
    for ((i = 0; i < 20; i++)); do
        timeout 2 xdotool windowfocus --sync "$id" >/dev/null 2>&1 || true
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && return 0
        sleep 0.1
    done
    fail "window $id did not take the focus"
}

keys() { xdotool key --delay 30 "$@"; }
