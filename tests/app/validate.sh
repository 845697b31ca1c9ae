#!/usr/bin/env bash
# Runs a desktop metadata validator and fails on anything it says, hints included.
# Exit 77 (skipped) when the validator is not installed.
#
#   validate.sh desktop FILE | validate.sh appstream FILE
set -uo pipefail

kind=${1:?usage: validate.sh desktop|appstream FILE}
file=${2:?usage: validate.sh desktop|appstream FILE}
case $kind in
    desktop) tool=desktop-file-validate; cmd=(desktop-file-validate "$file") ;;
    appstream) tool=appstreamcli; cmd=(appstreamcli validate --no-net --no-color "$file") ;;
    *) echo "validate.sh: unknown kind $kind" >&2; exit 1 ;;
esac
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "validate.sh: $tool is not installed; skipping"
    exit 77
fi
out=$("${cmd[@]}" 2>&1)
status=$?
echo "$out"
[ "$status" -eq 0 ] || exit 1
case $kind in
    # desktop-file-validate is silent when it has nothing to say, hints included.
    desktop) [ -z "$out" ] ;;
    # appstreamcli reports errors (E:), warnings (W:) and infos (I:) line by line.
    appstream) ! grep -Eq '^[EWI]: ' <<<"$out" ;;
esac
