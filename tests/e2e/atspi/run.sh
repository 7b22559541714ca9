#!/usr/bin/env bash
# Runs the AT-SPI check of the window on a private session bus (the
# accessibility bus is started from it), and on a private Xvfb when no X
# server is given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$fifo" &
    xvfb_pid=$!
    read -r display <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display"
fi
# Debian's own Python, which python3-gi serves, whatever else is first on PATH.
dbus-run-session -- /usr/bin/python3 "$here/tst_atspi.py" "$exe"
