#!/usr/bin/env bash
# Installs the Debian packages Morvex needs, as root or through sudo.
#   setup.sh run    building and running the program (scripts/run.sh)
#   setup.sh test   that and the test toolchain (scripts/test.sh)
#   setup.sh peers  the programs the benchmarks time beside Morvex (bench/faiss_peer.py)
# Quick when everything is present: it asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

profile=${1:-run}
run_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fonts-liberation zlib1g-dev libpng-dev
)
test_packages=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-dev clang-format
    xvfb xauth xdotool imagemagick
    dbus-daemon at-spi2-core
    desktop-file-utils appstream man-db
    tidy chromium python3-numpy python3-sklearn python3-pandas dataset-fashion-mnist
    strace acl attr
)
peer_packages=(python3-faiss python3-numpy)
case $profile in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    peers) packages=("${peer_packages[@]}") ;;
    *)
        echo "usage: setup.sh run|test|peers" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "setup: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
# Through env, because sudo drops the caller's environment.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
