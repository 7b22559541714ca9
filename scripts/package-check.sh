#!/usr/bin/env bash
# Builds the Debian package and checks it with Debian's own tools: lintian
# reports no error and no warning, the desktop entry and the AppStream
# metadata validate, and the manual page renders without a warning.
#
#   scripts/package-check.sh             builds as the README says, in build-deb
#   scripts/package-check.sh BUILD_DIR   packages that build folder, already built
#
# test.sh passes the release build it has just tested, so the check compiles
# nothing again: the package holds only the program, built with the same
# hardening in every optimised build. Informational lintian tags are shown
# but do not fail the check.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
if [ -z "$build" ]; then
    build=build-deb
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
elif [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "package-check.sh: $build is not a configured build folder" >&2
    exit 2
fi
# Up to date already when test.sh calls; it also refreshes the package
# settings after a change to the CMake files.
cmake --build "$build" -j"$(nproc)" --target soramine soramine_manpages

rm -f "$build"/soramine_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/soramine_*.deb)
deb=${debs[0]}
echo "package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
root=$work/root

failed=()
# Runs a check; it fails on a non-zero exit status or, with "quiet", on any
# output at all (groff and desktop-file-validate report warnings but exit 0).
check() {
    local name=$1 mode=$2
    shift 2
    local status=0
    "$@" >"$work/out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || { [ "$mode" = quiet ] && [ -s "$work/out" ]; }; then
        echo "FAIL $name" >&2
        sed 's/^/    /' "$work/out" >&2
        failed+=("$name")
    else
        echo "ok   $name"
        [ -s "$work/out" ] && sed 's/^/    /' "$work/out"
    fi
    return 0
}

check lintian any lintian --fail-on error,warning --display-info "$deb"
check desktop-entry quiet desktop-file-validate "$root/usr/share/applications/soramine.desktop"
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
check metainfo any appstreamcli validate --no-net --strict --pedantic "${metainfo[@]}"
# The metadata and the desktop entry it names, as installed together.
check metainfo-tree any appstreamcli validate-tree --no-net "$root"
# The English page and the Japanese one (man -L ja), each rendered without a
# warning and describing every option the program's --help lists.
for lang in en ja; do
    if [ "$lang" = en ]; then
        manpage=$root/usr/share/man/man1/soramine.1.gz
        suffix=
    else
        manpage=$root/usr/share/man/ja/man1/soramine.1.gz
        suffix=-ja
    fi
    check manpage-groff$suffix quiet sh -c 'zcat "$1" | groff -k -ww -z -man -Tutf8' sh "$manpage"
    check manpage-man$suffix quiet sh -c 'LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings=w -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null' \
        sh "$manpage"
    check manpage-options$suffix any sh -c '
        missing=
        for option in $("$1" --help | grep -o -- "--[a-z][a-z-]*" | sort -u); do
            zcat "$2" | sed "s/\\\\-/-/g" | grep -q -- "$option" || missing="$missing $option"
        done
        [ -z "$missing" ] || { echo "not in the manual page:$missing"; exit 1; }' sh "$build/soramine" "$manpage"
done
# Qt's own dialogs take their Japanese labels from the translations package.
check recommends any sh -c 'dpkg-deb -f "$1" Recommends | grep -qw qt6-translations-l10n' sh "$deb"

if [ ${#failed[@]} -ne 0 ]; then
    echo "package-check.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "package-check.sh: the package passes"
