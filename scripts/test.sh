#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and widget
# tests offscreen, the end-to-end tests under a private Xvfb server, the same
# suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and a short
# bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
soramine_install_deps test
windows_stage=${SORAMINE_WINDOWS_STAGE:-1}
# Before anything runs beside it: what the Windows build installs takes
# the package manager's lock.
[ "$windows_stage" = 1 ] && soramine_install_deps windows
# Every tool a test uses is installed now: a test that finds one missing fails
# instead of skipping (SORAMINE_SKIP_WITHOUT_TOOL in tests/testutil.h).
export SORAMINE_REQUIRE_TOOLS=1

jobs=$(nproc)

xvfb_pid=
toolchain_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$toolchain_pid" ] && kill -- -"$toolchain_pid" 2>/dev/null
    true
}
trap cleanup EXIT

start_xvfb() {
    local n
    for n in $(seq 91 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && { export XVFB_DISPLAY=":$n"; return 0; }
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
    done
    echo "could not start Xvfb" >&2
    return 1
}

run_suite() {
    local dir=$1
    (cd "$dir" && ctest --output-on-failure -LE gui -j"$jobs")
    # What did not run, and that the signed files were checked by a real signer.
    grep -hE '^SKIP|^PASS .*realSignatureStaysValid' "$dir/Testing/Temporary/LastTest.log" || true
    (cd "$dir" && DISPLAY=$XVFB_DISPLAY ctest --output-on-failure -L gui)
}

start_xvfb

# The Windows toolchain is built (once; later runs find it cached) beside the
# Linux stages, at a lower priority: on a small machine it fills the time the
# test runs and the fuzzing leave the cores idle.
toolchain_log=
if [ "$windows_stage" = 1 ]; then
    toolchain_log="$(mktemp)"
    # A session of its own, so that a failing run stops the whole build.
    setsid nice -n 10 bash -c 'source scripts/windows.sh && soramine_windows_toolchain' >"$toolchain_log" 2>&1 &
    toolchain_pid=$!
fi

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORAMINE_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
run_suite build
scripts/package-check.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSORAMINE_SANITIZE=ON -DSORAMINE_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing"
    scripts/fuzz.sh
fi

# The Windows build: its toolchain is built once into a cache outside the
# clone (about 9 minutes on 15 cores, 41 on 2), then the unit tests run
# under Wine, the packaged program on the X server (console, window, コピー
# against the Linux program's pixels, 終了's files) and its installer.
# SORAMINE_WINDOWS_STAGE=0 leaves it out, for a quick run on Linux alone.
if [ "$windows_stage" = 1 ]; then
    echo "== Windows (mingw, under Wine)"
    windows_start=$SECONDS
    if ! wait "$toolchain_pid"; then
        toolchain_pid=
        cat "$toolchain_log" >&2
        echo "the Windows toolchain was not built" >&2
        exit 1
    fi
    toolchain_pid=
    grep -E '^windows\.sh: (toolchain|.*: [0-9]+ s$)' "$toolchain_log" || true
    rm -f "$toolchain_log"
    (
        # shellcheck source=windows.sh
        source scripts/windows.sh
        soramine_windows_tests
        soramine_windows_main package >/dev/null
        DISPLAY=$XVFB_DISPLAY soramine_windows_main smoke "$PWD/build/soramine"
        soramine_windows_main check-installer
    )
    echo "== Windows stage: $((SECONDS - windows_start)) s"
fi
