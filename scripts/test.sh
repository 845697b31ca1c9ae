#!/usr/bin/env bash
# Sets up, checks the C++ format, builds and runs the whole test suite: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, both with warnings as errors, then a
# Release build of everything with warnings as errors (some of GCC's warnings come only from
# its analysis at -O3), then a short bounded run of each fuzz target when clang is present. GUI
# tests use the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test

echo "== format"
# The declared style is checked before anything is built, so a formatting slip fails at once.
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
    echo "test: C++ files above differ from .clang-format; run clang-format -i on them" >&2
    exit 1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DMORVEX_WERROR=ON -DMORVEX_BUILD_BENCH=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== normal build"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build"
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVEX_SANITIZE=ON -DMORVEX_BUILD_BENCH=OFF
echo "== release build"
# Built, not run: the suite has run on the normal build's code above.
cmake -S . -B build/rel -G Ninja -DMORVEX_WERROR=ON -DMORVEX_BUILD_BENCH=ON \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/rel -j "$jobs"

if command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz targets"
    bash scripts/fuzz.sh "${MORVEX_FUZZ_SECONDS:-60}"
fi
