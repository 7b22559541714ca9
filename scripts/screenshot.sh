#!/usr/bin/env bash
# Renders docs/window.png: the program with a few sample text items, in a
# Japanese locale, on a private Xvfb server. Needs the build (build/soramine,
# made here when missing), Xvfb, xdotool, iconv and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

for tool in Xvfb xdotool iconv import; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

if [ ! -x build/soramine ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORAMINE_BENCH=OFF >/dev/null
    cmake --build build -j"$(nproc)" --target soramine
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=
for n in $(seq 121 150); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; break; }
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
[ -n "$display" ] || { echo "could not start Xvfb" >&2; exit 1; }
export DISPLAY=$display

# The program reads its items from the entry list beside it: UTF-16LE with a
# byte-order mark, one TAB-separated line per item, CR LF line ends.
cp build/soramine "$work/soramine"
{
    printf '\xff\xfe'
    printf '38\t88\t18\t$ggge年m月d日\tＭＳ 明朝\r\n72\t140\t28\t営業部\tＭＳ ゴシック\r\n75\t205\t16\t$yyyy.mm.dd\t\r\n' |
        iconv -f UTF-8 -t UTF-16LE
} >"$work/soramine.lst"

mkdir -m 700 "$work/runtime"
(cd "$work" && LANG=ja_JP.UTF-8 XDG_RUNTIME_DIR="$work/runtime" exec ./soramine) &
app_pid=$!
# Found by class, not title: without the glibc locale for ja_JP.UTF-8 installed,
# the legacy WM_NAME that "search --name" reads is not valid text.
window=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$app_pid" --classname '^soramine$' | head -n1)
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
# Let the first paint land before the capture.
sleep 1
mkdir -p "$root/docs"
import -window "$window" "$root/docs/window.png"

# End the run the way a user does, with the exit button.
xdotool mousemove --window "$window" 234 325 click 1
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "wrote docs/window.png"
