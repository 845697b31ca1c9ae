#!/usr/bin/env bash
# Installs the build into a scratch prefix, as the package does, and runs the installed
# morvex-batch there with no display at all: its manual page, classify on the installed
# examples, export and import back.
#
#   installed.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: installed.sh BUILD_DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/morvex-installed.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
bin=$prefix/bin/morvex-batch
examples=$prefix/share/morvex/examples
fail() { echo "installed: $*" >&2; exit 1; }

[ -x "$bin" ] || fail "no $bin"
[ -f "$prefix/share/man/man1/morvex-batch.1.gz" ] || fail "no manual page"
if command -v man >/dev/null 2>&1; then
    man -l "$prefix/share/man/man1/morvex-batch.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
        fail "the manual page does not format"
fi

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" "$@"; }

first=$(run classify "$examples/digits-learn.img" "$examples/digits-test.img" | head -n 1)
[ "$first" = "test 1: learning 21, Dt =  16.0000" ] || fail "classify printed '$first'"

run export "$examples/shapes-learn.img" "$prefix/pictures" --scale 4
[ -f "$prefix/pictures/8.png" ] || fail "export wrote no 8.png"
run import --rows 16 --cols 16 --threshold 127 "$prefix"/pictures/{1,2,3,4,5,6,7,8}.png \
    -o "$prefix/again.img"
cmp -s "$prefix/again.img" "$examples/shapes-learn.img" ||
    fail "import of the exported shapes does not give the set back"
# The commands on set files load no Qt library at all; the picture program does the pictures.
pictures=$prefix/libexec/morvex/morvex-batch-pictures
[ -x "$pictures" ] || fail "no $pictures"
if ldd "$bin" | grep -q libQt6; then fail "morvex-batch links Qt: $(ldd "$bin" | grep libQt6)"; fi
qt_loaded() { LD_DEBUG=libs run "$@" 2>&1 >/dev/null | grep -o 'libQt6[A-Za-z]*' | sort -u | tr '\n' ' ' || true; }
loaded=$(qt_loaded classify "$examples/digits-learn.img" "$examples/digits-test.img")
[ -z "$loaded" ] || fail "classify loaded $loaded"
loaded=$(qt_loaded evaluate "$examples/handwritten-digits.img" --measure hamming)
[ -z "$loaded" ] || fail "evaluate loaded $loaded"
loaded=$(qt_loaded report "$examples/digits-learn.img" "$examples/digits-test.img" -o "$prefix/page.html")
[ -z "$loaded" ] || fail "report loaded $loaded"
[ -s "$prefix/page.html" ] || fail "report wrote no page"
# The same look sees Qt where it is loaded.
loaded=$(qt_loaded export "$examples/shapes-learn.img" "$prefix/seen")
case $loaded in *libQt6Gui*) ;; *) fail "export loaded no Qt Gui: '$loaded'" ;; esac

# The picture program runs only where nobody but root and the user could have put it: a copy
# of the layout whose top anyone may write to (a folder such as /tmp), whose libexec/morvex its
# group may write to, or whose picture program another user owns is refused in one line, and
# the same copy in a folder of the user's own runs.
copy=$(realpath "$prefix")/open
mkdir "$copy"
cp -a "$prefix/bin" "$prefix/libexec" "$copy/"
copied=$copy/libexec/morvex/morvex-batch-pictures
refused() {
    status=0
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$copy/bin/morvex-batch" \
        export "$examples/shapes-learn.img" "$prefix/refused" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] && [ ! -e "$prefix/refused" ] ||
        fail "the copy with $1 ended with $status: $err"
    [ "$err" = "morvex-batch: $copied: export needs this program, which is not started: $1" ] ||
        fail "the copy with $1: $err"
}
chmod 1777 "$copy"
refused "$copy is writable by anyone"
chmod 0755 "$copy"
chmod g+w "$copy/libexec/morvex"
refused "$copy/libexec/morvex is writable by its group"
chmod g-w "$copy/libexec/morvex"
if [ "$(id -u)" = 0 ]; then
    chown 65534 "$copied"
    refused "$copied belongs to user 65534, neither root nor the user running this program"
    chown 0 "$copied"
fi
env -u DISPLAY "$copy/bin/morvex-batch" export "$examples/shapes-learn.img" "$copy/pictures" ||
    fail "the copy in a folder of the user's own did not run"
[ -f "$copy/pictures/8.png" ] || fail "the copy's export wrote no 8.png"

# Without the picture program, import says so in one line and fails; classify is untouched.
rm "$pictures"
status=0
err=$(run export "$examples/shapes-learn.img" "$prefix/more" 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "export without its picture program ended with $status"
[ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "export without its picture program: $err"
case $err in "morvex-batch: $pictures: export needs this program"*) ;;
    *) fail "export without its picture program: $err" ;; esac
first=$(run classify "$examples/digits-learn.img" "$examples/digits-test.img" | head -n 1)
[ "$first" = "test 1: learning 21, Dt =  16.0000" ] || fail "classify printed '$first'"

# Nothing of that name in the current folder or on the PATH stands in for the picture program.
decoys=$prefix/decoys
# From decoys/bin, the picture program's place relative to morvex-batch names a decoy too.
mkdir -p "$decoys/bin" "$decoys/libexec/morvex"
for decoy in "$decoys/morvex-batch-pictures" "$decoys/libexec/morvex/morvex-batch-pictures"; do
    printf '#!/bin/sh\ntouch "%s/started"\n' "$decoys" >"$decoy"
    chmod +x "$decoy"
done
status=0
(cd "$decoys/bin" && PATH=$decoys:$PATH run export "$examples/shapes-learn.img" \
    "$prefix/more" 2>/dev/null) || status=$?
[ "$status" = 1 ] && [ ! -e "$decoys/started" ] ||
    fail "export without its picture program started a decoy (status $status)"

# The picture program is this very process, exec'd with the arguments byte for byte: what it
# returns or the signal that ends it is what the caller sees. A stand-in says what it got.
cat >"$pictures" <<'EOF_HELPER'
#!/bin/bash
printf '%s\0' "$$" "$@" >"$MORVEX_SEEN"
case ${MORVEX_END:-0} in TERM) kill -TERM $$ ;; *) exit "$MORVEX_END" ;; esac
EOF_HELPER
chmod +x "$pictures"
seen=$prefix/seen-args
args=(export "a set with spaces.img" $'dir\xff\x01' --scale=3 -- --force)
run_seen() {
    status=0
    # Started straight from here, not through run: $! is then the program's own process.
    MORVEX_SEEN=$seen MORVEX_END=$1 "$bin" "${args[@]}" &
    pid=$!
    wait "$pid" || status=$?
}
run_seen 3
[ "$status" = 3 ] || fail "the picture program's status 3 came back as $status"
printf '%s\0' "$pid" "${args[@]}" | cmp -s - "$seen" ||
    fail "the picture program was not this process with these arguments: $(tr '\0' ' ' <"$seen")"
run_seen TERM
[ "$status" = 143 ] || fail "the picture program's SIGTERM came back as status $status"
# Through a link elsewhere it is still found beside the real file.
ln -s "$bin" "$decoys/linked-batch"
MORVEX_SEEN=$seen MORVEX_END=0 env -u DISPLAY "$decoys/linked-batch" "${args[@]}" ||
    fail "a link to morvex-batch did not find the picture program"

echo "installed: morvex-batch works from $prefix without a display"
