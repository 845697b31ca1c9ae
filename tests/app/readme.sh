#!/usr/bin/env bash
# The README's shell sessions, run as printed: every line of a code block that starts with
# "$ " is a command, and the lines after it, up to the next command or the end of the block,
# are what it prints (a line "..." stands for the rest). A command that shows nothing must
# print nothing and exit with status 0. They run in a scratch folder that holds what the
# README's reader has at hand: the examples, a file drawn.img of two images as the drawing
# window's Append writes them, and a folder scans/ of pictures; morvex-batch is found on the
# PATH, as the README's PATH line puts it there.
#
#   readme.sh README EXAMPLES_DIR MORVEX_BATCH_DIR
set -uo pipefail

readme=${1:?usage: readme.sh README EXAMPLES_DIR MORVEX_BATCH_DIR}
examples=$(realpath "${2:?}")
batchdir=$(realpath "${3:?}")
work=$(mktemp -d "${TMPDIR:-/tmp}/morvex-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
commands=0

cp -r "$examples" "$work/examples"
printf '\r\n0110\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n1111\r\n' >"$work/drawn.img"
export PATH="$batchdir:$PATH"
(cd "$work" && morvex-batch export examples/digits-test.img scans --scale 3) ||
    { echo "FAIL: could not make the scans folder" >&2; exit 1; }

# Real data the README shows where a Debian package brings it: without the package, the
# commands that read it and those after them in the same block (which read what they made) are
# skipped, each with its reason.
datasets=(/usr/share/datasets/fashion-mnist:dataset-fashion-mnist)
skipped=0
# needs_absent_data COMMAND: prints the package whose data COMMAND reads and is missing.
needs_absent_data() {
    local entry
    for entry in "${datasets[@]}"; do
        if [[ $1 == *"${entry%%:*}"* ]] && [ ! -d "${entry%%:*}" ]; then
            printf '%s\n' "${entry#*:}"
            return 0
        fi
    done
    return 1
}

# check COMMAND EXPECTED_FILE: runs one command in the scratch folder and compares.
check() {
    local command=$1 expected=$2
    local package
    if package=$(needs_absent_data "$command") || [ -n "$skip_block" ]; then
        skip_block=${package:-$skip_block}
        echo "readme.sh: skipped, $skip_block is not installed: \$ $command"
        skipped=$((skipped + 1))
        return
    fi
    commands=$((commands + 1))
    local actual
    actual=$(cd "$work" && env -u DISPLAY bash -c "$command" 2>&1)
    local status=$?
    if [ ! -s "$expected" ]; then
        if [ "$status" -ne 0 ] || [ -n "$actual" ]; then
            echo "FAIL: \$ $command" >&2
            echo "  exit status $status, printed: $actual" >&2
            failures=$((failures + 1))
        fi
        return
    fi
    # The shown lines, up to a "..." line, must be the first lines printed.
    local shown
    shown=$(sed '/^\.\.\.$/,$d' "$expected")
    local n
    n=$(printf '%s\n' "$shown" | wc -l)
    if grep -qx '\.\.\.' "$expected"; then
        actual=$(printf '%s\n' "$actual" | head -n "$n")
    fi
    if [ "$actual" != "$shown" ]; then
        echo "FAIL: \$ $command" >&2
        diff <(printf '%s\n' "$shown") <(printf '%s\n' "$actual") | sed 's/^/  /' >&2
        failures=$((failures + 1))
    fi
}

inblock=0
skip_block=
command=
expected=$work/.expected
: >"$expected"
while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == '```'* ]]; then
        if [ "$inblock" -eq 1 ] && [ -n "$command" ]; then
            check "$command" "$expected"
        fi
        command=
        skip_block=
        : >"$expected"
        inblock=$((1 - inblock))
        continue
    fi
    [ "$inblock" -eq 1 ] || continue
    if [[ $line == '$ '* ]]; then
        [ -n "$command" ] && check "$command" "$expected"
        command=${line#\$ }
        : >"$expected"
    elif [ -n "$command" ]; then
        printf '%s\n' "$line" >>"$expected"
    fi
done <"$readme"

[ "$commands" -gt 0 ] || { echo "FAIL: no command found in $readme" >&2; exit 1; }
[ "$failures" -eq 0 ] && echo "readme.sh: the README's $commands commands print what it shows" \
    "($skipped skipped)"
[ "$failures" -eq 0 ]
