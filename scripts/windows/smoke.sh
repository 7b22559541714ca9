#!/usr/bin/env bash
# The Windows program as a user meets it, under Wine on an X server:
#
#   scripts/windows/smoke.sh FOLDER [LINUX_EXE]
#
# FOLDER is the portable folder (build-windows/stage/soramine-<version>); it
# is copied, so the files the program writes beside itself land in the copy.
# DISPLAY names the X server (Xvfb). Checks, in order:
#  - from a console (cmd), soramine.com answers --version, and --export and
#    --stamp-pdf write their files with status 0, a usage error gives 2;
#  - the window opens with its title naming the user and the host;
#  - コピー puts the stamp on the clipboard as image/png; with LINUX_EXE (the
#    Linux build) its pixels are compared with the Linux program's export of
#    the same items on the same day, at the window's size;
#  - 終了 writes soramine.INI and a UTF-16LE soramine.lst beside the exe.
# A Wine prefix of its own (with Wine's X11 driver), under the copy.
set -euo pipefail

folder=$(cd "$1" && pwd)
linux_exe=${2:-}
[ -n "${DISPLAY:-}" ] || { echo "smoke.sh: DISPLAY must name an X server" >&2; exit 2; }

fail() { echo "smoke.sh: $*" >&2; exit 1; }
log() { echo "smoke.sh: $*" >&2; }

work=$(mktemp -d)
wine_pid=
cleanup() {
    [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp -r "$folder" "$work/app"
app="$work/app"
export WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
wineboot -i >/dev/null 2>&1
wineserver -w

# ---- the command line, from cmd --------------------------------------------------
cd "$app"
# What cmd prints for a line; cmd's own status is not ours (the line echoes it).
in_cmd() { wine cmd /c "$1" 2>/dev/null | tr -d '\r' || true; }
version=$(in_cmd 'soramine --version')
case "$version" in
    ソラミネ\ Ver.*) ;;
    *) fail "--version through soramine.com printed: $version" ;;
esac
status=$(in_cmd 'soramine --no-such-option 2>NUL & echo %ERRORLEVEL%' | tail -n1)
[ "$status" = 2 ] || fail "a usage error ended with $status, not 2"
status=$(in_cmd 'soramine --export stamp.png & echo %ERRORLEVEL%' | tail -n1)
[ "$status" = 0 ] || fail "--export ended with $status"
[ "$(head -c 8 stamp.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "--export wrote no PNG"
in_cmd 'soramine --export page.pdf' >/dev/null
status=$(in_cmd 'soramine --stamp-pdf page.pdf --out stamped.pdf --at 1,1 & echo %ERRORLEVEL%' | tail -n1)
[ "$status" = 0 ] || fail "--stamp-pdf ended with $status"
[ "$(head -c 5 stamped.pdf)" = "%PDF-" ] || fail "--stamp-pdf wrote no PDF"
[ ! -e soramine.INI ] && [ ! -e soramine.lst ] || fail "the command line wrote the window's files"
log "command line: --version, --export, --stamp-pdf and a usage error from cmd"

# ---- the window ------------------------------------------------------------------
user=$(in_cmd 'echo %USERNAME%')
host=$(in_cmd 'hostname')
wine soramine.exe >/dev/null 2>&1 &
wine_pid=$!
window=
for _ in $(seq 150); do
    window=$(xdotool search --name "ソラミネ" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window titled ソラミネ opened"
# The window takes clicks once its create sequence is over.
sleep 12
title=$(xdotool getwindowname "$window")
[[ "$title" == *"($user)"* ]] || fail "the title \"$title\" names no user $user"
shopt -s nocasematch # Windows spells host names in capitals, gethostname as set
[[ "$title" == *"[$host]"* ]] || fail "the title \"$title\" names no host $host"
shopt -u nocasematch
log "window: $title"

# コピー and 終了, at their places in the form (client coordinates).
# Wine hands the clipboard to X a moment after the program sets it.
xdotool mousemove --window "$window" 53 325 click 1
copied=
for _ in $(seq 50); do
    # Wine answers for a format only once its list of targets was asked
    # for, as a pasting program asks first.
    if xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png \
        && xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null && [ -s "$work/clip.png" ]; then
        copied=1
        break
    fi
    sleep 0.2
done
[ -n "$copied" ] || fail "コピー put no image/png on the clipboard"
[ "$(head -c 8 "$work/clip.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the clipboard holds no PNG"
if [ -n "$linux_exe" ]; then
    # The same items (a fresh start's) and the same day, drawn by the Linux program.
    linux_dir="$work/linux"
    mkdir -p "$linux_dir"
    cp "$linux_exe" "$linux_dir/"
    # Its window's module and its files module, which --export runs in.
    for module in soramine_window.so soramine_files.so; do
        cp "$(dirname "$linux_exe")/$module" "$linux_dir/" 2>/dev/null || true
    done
    # 67.2042 mm at 96 dpi is the window's 256-pixel stamp, pixel for pixel.
    QT_QPA_PLATFORM=offscreen "$linux_dir/$(basename "$linux_exe")" --export "$work/linux.png" --size 67.2042 --dpi 96 >/dev/null ||
        fail "the Linux program exported nothing"
    /usr/bin/python3 - "$work/clip.png" "$work/linux.png" <<'EOF' || fail "the clipboard's stamp differs from the Linux program's"
import sys, zlib, struct
def pixels(path):
    data = open(path, 'rb').read()
    pos, idat, head = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour = head[:4]
    channels = {2: 3, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b, c = prev[x], prev[x - channels] if x >= channels else 0
            p = {0: 0, 1: a, 2: b, 3: (a + b) // 2}.get(kind)
            if p is None:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line[x] = (line[x] + p) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        prev = line
    return rows
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
if len(a) != len(b) or len(a[0]) != len(b[0]):
    sys.exit(f"sizes {len(a[0])}x{len(a)} and {len(b[0])}x{len(b)}")
worst = max(abs(p - q) for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) for p, q in zip(pa, pb))
print(f"largest channel difference {worst}")
sys.exit(1 if worst > 2 else 0)
EOF
fi
log "コピー: the stamp is on the clipboard as image/png"

xdotool mousemove --window "$window" 235 325 click 1
for _ in $(seq 100); do
    kill -0 "$wine_pid" 2>/dev/null || break
    sleep 0.2
done
! kill -0 "$wine_pid" 2>/dev/null || fail "終了 did not end the program"
wine_pid=
[ -f soramine.INI ] || fail "終了 wrote no soramine.INI beside the exe"
[ -f soramine.lst ] || fail "終了 wrote no soramine.lst beside the exe"
[ "$(head -c 2 soramine.lst | od -An -tx1 | tr -d ' \n')" = fffe ] || fail "soramine.lst is not UTF-16LE"
log "終了: soramine.INI and a UTF-16LE soramine.lst beside the exe"
