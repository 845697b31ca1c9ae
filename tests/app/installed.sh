#!/usr/bin/env bash
# Installs the build tree into a scratch root as the package does (prefix /usr) and checks
# that the installed files are there and that `man morvex` finds and shows the manual page.
# Exit 77 (skipped) when man is not installed.
#
#   installed.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: installed.sh BUILD_DIR}
if ! command -v man >/dev/null 2>&1; then
    echo "installed.sh: man is not installed; skipping"
    exit 77
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/morvex-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null || exit 1

failures=0
for f in bin/morvex share/applications/org.morvex.Morvex.desktop \
    share/metainfo/org.morvex.Morvex.metainfo.xml share/man/man1/morvex.1.gz \
    share/doc/morvex/README.md share/doc/morvex/copyright \
    share/morvex/examples/digits-learn.img share/icons/hicolor/256x256/apps/morvex.png; do
    [ -f "$root/usr/$f" ] || { echo "FAIL: /usr/$f is not installed" >&2; failures=$((failures + 1)); }
done

# Every picture and file the installed README links to is installed beside it.
doc=$root/usr/share/doc/morvex
for link in $(grep -o '](\(docs/[^)]*\|LICENSE\))' "$doc/README.md" | sed 's/^](//; s/)$//'); do
    [ -f "$doc/$link" ] || { echo "FAIL: the README links to $link, which is not installed beside it" >&2; failures=$((failures + 1)); }
done
grep -q 'docs/main-window.png' "$doc/README.md" || { echo "FAIL: no picture link found in the README" >&2; failures=$((failures + 1)); }

page=$(MANPATH=$root/usr/share/man MANWIDTH=80 man -P cat morvex 2>&1)
for want in 'MORVEX(1)' 'SYNOPSIS' 'morvex \[LEARNING-SET \[TEST-SET\]\]' 'EXIT STATUS' 'xvfb-run' 'morvex-batch(1)'; do
    grep -q "$want" <<<"$page" || { echo "FAIL: man morvex does not show $want" >&2; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ]
