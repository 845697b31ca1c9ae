#!/usr/bin/env bash
# The help fixtures in tests/fixtures/help, made from the program: the overall help as
# morvex-batch.txt and each subcommand's --help as NAME.txt, the subcommands as the overall
# help lists them.
#   bash scripts/help-fixtures.sh [BUILD-DIR]          writes them (default: build/test)
#   bash scripts/help-fixtures.sh --check [BUILD-DIR]  says which differ from the program's, and
#                                                       fails then; writes nothing
set -euo pipefail

check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/test}
program=$build/batch/morvex-batch
fixtures=$top/tests/fixtures/help
[ -x "$program" ] || { echo "help-fixtures: no program at $program (build it first)" >&2; exit 2; }

made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
"$program" --help >"$made/morvex-batch.txt"
# The names are the first words of the lines between "Subcommands:" and the blank line after it.
names=$(sed -n '/^Subcommands:$/,/^$/{/^  [a-z]/{s/^  \([a-z0-9-]*\).*/\1/;p}}' "$made/morvex-batch.txt")
[ -n "$names" ] || { echo "help-fixtures: the overall help lists no subcommands" >&2; exit 1; }
for name in $names; do
    "$program" "$name" --help >"$made/$name.txt"
done

status=0
for file in "$made"/*.txt; do
    fixture=$fixtures/$(basename "$file")
    if [ "$check" = 1 ]; then
        if ! cmp -s "$file" "$fixture"; then
            echo "help-fixtures: $fixture differs from the program's help:" >&2
            diff -u "$fixture" "$file" >&2 || true
            status=1
        fi
    elif ! cmp -s "$file" "$fixture"; then
        cp "$file" "$fixture"
        echo "wrote $fixture"
    fi
done
# A fixture of no subcommand the program has.
for fixture in "$fixtures"/*.txt; do
    [ -e "$made/$(basename "$fixture")" ] && continue
    if [ "$check" = 1 ]; then
        echo "help-fixtures: $fixture is the help of no subcommand" >&2
        status=1
    else
        rm "$fixture"
        echo "removed $fixture"
    fi
done
exit "$status"
