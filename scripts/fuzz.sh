#!/usr/bin/env bash
# Builds every libFuzzer target in tests/fuzz with clang and runs each for
# FUZZ_SECONDS (default 20) on a scratch copy of its seed corpus, so the
# corpus in the repository never grows. Crash, leak and timeout reproducers
# land in fuzz-out/. Exits non-zero when any target fails. Prints one line
# per target; the fuzzer's own output (thousands of lines of dictionary and
# progress) is shown only for a target that fails, and the build's only when
# the build fails.
#
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_TIMEOUT  seconds one input may take before it counts as a hang (default 10)
#   FUZZ_JOBS     build parallelism (default 2)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${FUZZ_SECONDS:-20}
timeout=${FUZZ_TIMEOUT:-10}
jobs=${FUZZ_JOBS:-2}
for value in "$seconds" "$timeout" "$jobs"; do
    case $value in
        '' | *[!0-9]*) echo "fuzz.sh: '$value' is not a whole number of seconds or jobs" >&2; exit 2 ;;
    esac
done

# Nothing here needs a display, but Qt must never go looking for one.
export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8

targets=()
for source in tests/fuzz/fuzz_*.cpp; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .cpp)
    targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no tests/fuzz/fuzz_*.cpp targets found" >&2
    exit 2
fi

# The compiler's version must match the fuzzer runtime deps.sh installs
# (clang-14 with libclang-rt-14-dev), so both are named by version.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p fuzz-out

if ! { CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DSORAMINE_FUZZ=ON -DSORAMINE_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build-fuzz --target "${targets[@]}" -j "$jobs"; } >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    echo "fuzz.sh: the fuzz targets did not build" >&2
    exit 1
fi

failed=()
for name in "${targets[@]}"; do
    binary="build-fuzz/tests/fuzz/$name"
    corpus="$scratch/$name"
    mkdir -p "$corpus"
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -R "tests/fuzz/corpus/$name/." "$corpus/"
    fi
    options=(-max_total_time="$seconds" -timeout="$timeout" -artifact_prefix="fuzz-out/$name-" -print_final_stats=1)
    if [ -f "tests/fuzz/$name.dict" ]; then
        options+=(-dict="tests/fuzz/$name.dict")
    fi

    log="$scratch/$name.log"
    if "$binary" "${options[@]}" "$corpus" >"$log" 2>&1; then
        echo "=== $name: passed (${seconds}s)"
    else
        cat "$log" >&2
        echo "=== $name: FAILED (reproducer in fuzz-out/)" >&2
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz.sh: failing targets: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: all ${#targets[@]} targets passed"
