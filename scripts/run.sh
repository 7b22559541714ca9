#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before anything is installed or built, which takes minutes.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display to open the window on; to try it headless, run: xvfb-run -a ./scripts/run.sh" >&2
    exit 1
fi

. scripts/deps.sh
soramine_install_deps runtime

# The same build type as the tests, so switching between the two rebuilds nothing.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target soramine

exec ./build/soramine
