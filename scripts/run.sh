#!/usr/bin/env bash
# Sets up, builds and starts Morvex; its arguments go to Morvex (scripts/run.sh --help).
# What setting up and building say goes to standard error, build errors too: standard output
# is Morvex's alone, so `run.sh --help` prints the help and nothing before it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >&2
exec build/release/app/morvex "$@"
