#!/usr/bin/env bash
# Runs one Windows test program under Wine; ctest calls it for every test of
# a build configured by scripts/windows.sh test (CMAKE_CROSSCOMPILING_EMULATOR).
# Under Wine a Qt Test program's report reaches no pipe, only a console, so
# it writes the report to a file, shown when the program ends.
set -u
exe=$1
shift
case "$(basename "$exe")" in
    tst_*)
        report="$(mktemp)"
        wine "$exe" "$@" -o "$(winepath -w "$report"),txt"
        status=$?
        cat "$report"
        rm -f "$report"
        exit "$status" ;;
    *)
        exec wine "$exe" "$@" ;;
esac
