#!/usr/bin/env bash
# The Windows build on Debian: the mingw cross toolchain (Qt, ICU, qpdf built
# from Debian's own sources, once, into a cache outside the clone), then
# soramine.exe, its portable zip and its installer, all in build-windows/.
#
#   scripts/windows.sh [all]     toolchain, program, zip and installer
#   scripts/windows.sh toolchain the cached toolchain only; prints its folder
#   scripts/windows.sh build     toolchain and program
#   scripts/windows.sh package   toolchain, program, zip and installer
#   scripts/windows.sh test      toolchain, the unit tests built and run under Wine
#   scripts/windows.sh check-installer
#                                the installer of a package run installs and
#                                uninstalls with /S under Wine
#
# Sourced (as scripts/test.sh may), it only defines the functions: call
# soramine_windows_tests to build and run the unit tests under Wine.
#
# The toolchain lives in ${SORAMINE_WINDOWS_CACHE:-~/.cache/soramine-windows}/<key>/,
# the key naming the versions of every source and compiler it was built from
# and the recipe below, so a later run with the same versions reuses it:
#   prefix/          Qt (Core, Gui, Widgets, Test), ICU, qpdf; zlib and libjpeg static
#   toolchain.cmake  for `cmake -DCMAKE_TOOLCHAIN_FILE=...`
#   READY            written last: a folder without it is rebuilt
# SORAMINE_WINDOWS_JOBS sets the parallel jobs (default: every core).
set -euo pipefail

SORAMINE_WINDOWS_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SORAMINE_WINDOWS_SOURCE="$(dirname "$SORAMINE_WINDOWS_SCRIPTS")"

# Raised whenever a change makes a different toolchain from the same sources
# (configure options, the ICU data kept, windows/toolchain.cmake.in).
SORAMINE_WINDOWS_RECIPE=1

soramine_windows_log() { printf 'windows.sh: %s\n' "$*" >&2; }
soramine_windows_fail() { soramine_windows_log "$*"; exit 1; }

soramine_windows_sudo() {
    if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

soramine_windows_jobs() { echo "${SORAMINE_WINDOWS_JOBS:-$(nproc)}"; }

# ---- what the build needs from Debian ------------------------------------------

soramine_windows_install_deps() {
    # shellcheck source=deps.sh
    source "$SORAMINE_WINDOWS_SCRIPTS/deps.sh"
    soramine_install_deps windows
}

# apt-get source needs a deb-src entry. A machine without one gets a file of
# our own beside its sources, with the same archives, suites and components as
# its deb entries.
soramine_windows_configure_deb_src() {
    if grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    local own=/etc/apt/sources.list.d/soramine-deb-src.sources
    local lines=/etc/apt/sources.list.d/soramine-deb-src.list
    soramine_windows_log "adding deb-src entries ($own)"
    local tmp
    tmp="$(mktemp)"
    # deb822 files: every stanza of Types: deb, with deb-src instead.
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        [ "$file" = "$own" ] && continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled: *no/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        soramine_windows_sudo install -m 644 "$tmp" "$own"
    fi
    # One-line files: each "deb" line again as "deb-src".
    : >"$tmp"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        [ "$file" = "$lines" ] && continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        soramine_windows_sudo install -m 644 "$tmp" "$lines"
    fi
    rm -f "$tmp"
    soramine_windows_sudo apt-get update -qq
}

# The Debian source packages the toolchain is built from, and a binary package
# of each whose version is the source's (as apt has it now, without a deb-src
# entry).
SORAMINE_WINDOWS_SOURCES=(qt6-base:qt6-base-dev icu:libicu-dev qpdf:libqpdf-dev
                          zlib:zlib1g-dev libjpeg-turbo:libjpeg62-turbo-dev)
SORAMINE_WINDOWS_COMPILERS=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
                            qt6-base-dev-tools)

soramine_windows_candidate() {
    local version
    version="$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')"
    if [ -z "$version" ] || [ "$version" = "(none)" ]; then
        version="$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true)"
    fi
    [ -n "$version" ] || soramine_windows_fail "no version of $1 is known to apt"
    # A binary-only rebuild (+bN) comes from the same source.
    echo "${version%+b[0-9]*}"
}

# Every version the toolchain depends on, one "name version" a line.
soramine_windows_versions() {
    local entry
    for entry in "${SORAMINE_WINDOWS_SOURCES[@]}"; do
        echo "${entry%%:*} $(soramine_windows_candidate "${entry#*:}")"
    done
    for entry in "${SORAMINE_WINDOWS_COMPILERS[@]}"; do
        echo "$entry $(soramine_windows_candidate "$entry")"
    done
    echo "recipe $SORAMINE_WINDOWS_RECIPE"
}

# "qt6.4.2-icu72.1-qpdf11.3.0-gcc12.2.0-<hash>": readable, and unique to the versions.
soramine_windows_key() {
    local versions short
    versions="$(soramine_windows_versions)"
    short="$(awk '
        function upstream(v) { sub(/^[0-9]+:/, "", v); sub(/[-+~].*/, "", v); return v }
        $1 == "qt6-base" { q = upstream($2) } $1 == "icu" { i = upstream($2) }
        $1 == "qpdf" { p = upstream($2) } $1 == "g++-mingw-w64-x86-64-posix" { g = upstream($2) }
        END { printf "qt%s-icu%s-qpdf%s-gcc%s", q, i, p, g }' <<<"$versions")"
    echo "$short-$(sha256sum <<<"$versions" | cut -c1-12)"
}

soramine_windows_cache_root() { echo "${SORAMINE_WINDOWS_CACHE:-$HOME/.cache/soramine-windows}"; }

# ---- the toolchain ---------------------------------------------------------------

# Fetches and unpacks one Debian source package into $work/src; prints its folder.
soramine_windows_fetch_source() {
    local package=$1 src=$2
    mkdir -p "$src"
    local existing
    existing="$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "${package}-*" | head -n1)"
    if [ -z "$existing" ]; then
        (cd "$src" && apt-get source -qq "$package" >"$src/$package.log" 2>&1) ||
            { cat "$src/$package.log" >&2; soramine_windows_fail "apt-get source $package failed"; }
        existing="$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "${package}-*" | head -n1)"
    fi
    [ -n "$existing" ] || soramine_windows_fail "apt-get source $package left no folder in $src"
    echo "$existing"
}

# Runs a build step with its output in a log of its own; shows the log's end
# when the step fails.
soramine_windows_step() {
    local name=$1 log=$2
    shift 2
    soramine_windows_log "$name..."
    local start=$SECONDS
    # A shell of its own, so that set -e holds inside the step: within a
    # test ("if ! step", "step && next") bash ignores it for every command
    # the step runs.
    if ! bash -euo pipefail -c 'source "$1"; shift; "$@"' _ "$SORAMINE_WINDOWS_SCRIPTS/windows.sh" "$@" \
            >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        soramine_windows_fail "$name failed (whole log: $log)"
    fi
    soramine_windows_log "$name: $((SECONDS - start)) s"
}

soramine_windows_build_zlib() {
    local source=$1 prefix=$2 jobs=$3 build=$4 toolchain=$5
    # The static library alone: the DLL's resource file is not in Debian's
    # tarball, and qpdf takes zlib into its own DLL.
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
    cmake --build "$build" -j"$jobs" --target zlibstatic
    install -d "$prefix/lib/pkgconfig" "$prefix/include"
    install -m 644 "$build/libzlibstatic.a" "$prefix/lib/libz.a"
    install -m 644 "$build/zconf.h" "$source/zlib.h" "$prefix/include/"
    install -m 644 "$build/zlib.pc" "$prefix/lib/pkgconfig/zlib.pc"
}

soramine_windows_build_jpeg() {
    local source=$1 prefix=$2 jobs=$3 build=$4 toolchain=$5
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
    # Only the library is of use here.
    rm -rf "$prefix/bin/"*jpeg*.exe "$prefix/bin/"*jpgcomp*.exe "$prefix/bin/rdjpgcom.exe" \
        "$prefix/bin/wrjpgcom.exe" "$prefix/share/doc/libjpeg-turbo" "$prefix/share/man"
}

soramine_windows_build_qpdf() {
    local source=$1 prefix=$2 jobs=$3 build=$4 toolchain=$5
    # qpdf's checks link "Advapi32", which a case-sensitive file system only
    # finds under that name.
    ln -sf /usr/x86_64-w64-mingw32/lib/libadvapi32.a "$prefix/lib/libAdvapi32.a"
    # Windows' own cryptography; zlib and libjpeg from the prefix, static, so
    # the one qpdf DLL carries them.
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
        -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF \
        -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF \
        -DCMAKE_SHARED_LINKER_FLAGS="-L$prefix/lib" \
        -DCMAKE_EXE_LINKER_FLAGS="-L$prefix/lib"
    # The library alone: qpdf's command-line tools, tests and examples are not shipped.
    cmake --build "$build" -j"$jobs" --target libqpdf
    # The lib component also installs the compiler's DLLs that qpdf.exe's
    # build gathers; the package ships its own copies of those.
    mkdir -p "$build/qpdf/extra-dlls"
    cmake --install "$build" --component lib
    cmake --install "$build" --component dev
    # The DLL, its import library and the CMake package carry no component.
    cmake --install "$build" --component Unspecified
}

# The ICU data items the program never reads: collation, transliteration,
# the names of languages, regions and units, character names, the legacy
# converters, stringprep profiles and confusables; and the currency, time
# zone, number spell-out and break data of every locale but Japanese, English
# and the root. What stays: every locale's own data (its calendars, date
# patterns and the pattern generator's, which the program reads for the
# user's locale, whatever it is), the Japanese era names and year numbers,
# time zones, normalization, and the break rules with their dictionaries
# (the rules depend on them, and ICU's build refuses an archive whose
# dependencies are missing). 8 MB of icudt's 31; with Japanese, English and
# the root alone it is 5 MB, but a user of another locale then gets the
# root's patterns.
soramine_windows_icu_unused_items() {
    local items=$1
    grep -E '^(coll|translit|lang|region|unit)/|\.(cnv|spp|cfu)$|^unames\.icu$' "$items" || true
    grep -E '^(curr|zone|rbnf|brkitr)/' "$items" |
        grep -E '/[a-z]{2,3}(_[A-Za-z0-9]+)*\.res$' |
        grep -vE '/(root|en|en_US|ja|pool|res_index)\.res$' || true
}

soramine_windows_build_icu() {
    local source=$1 prefix=$2 jobs=$3 build=$4
    local options=(--disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio)
    # The cross build runs ICU's tools from a build for this machine.
    mkdir -p "$build/host" "$build/windows"
    (cd "$build/host" && "$source/runConfigureICU" Linux/gcc --prefix="$build/host-install" "${options[@]}")
    make -C "$build/host" -j"$jobs"
    # Debian's source carries the data prebuilt, so ICU's data filter (which
    # works on the data's sources) cannot apply: icupkg takes the unused
    # items out of the archive the Windows build packs into icudt72.dll.
    # icupkg names a package by its file, so each copy keeps the name.
    local archive name
    archive="$(find "$source/data/in" -maxdepth 1 -name 'icudt*l.dat' | head -n1)"
    name="$(basename "$archive")"
    mkdir -p "$build/data-full" "$build/data-used"
    [ -f "$build/data-full/$name" ] || cp "$archive" "$build/data-full/$name"
    LD_LIBRARY_PATH="$build/host/lib" "$build/host/bin/icupkg" -l "$build/data-full/$name" >"$build/items.txt"
    soramine_windows_icu_unused_items "$build/items.txt" >"$build/unused.txt"
    LD_LIBRARY_PATH="$build/host/lib" "$build/host/bin/icupkg" -r "$build/unused.txt" \
        "$build/data-full/$name" "$build/data-used/$name"
    cp "$build/data-used/$name" "$archive"
    (cd "$build/windows" && "$source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$build/host" \
        --prefix="$prefix" "${options[@]}" --enable-shared --disable-static \
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix CFLAGS="-O2" CXXFLAGS="-O2")
    make -C "$build/windows" -j"$jobs"
    make -C "$build/windows" install
}

soramine_windows_build_qt() {
    local source=$1 prefix=$2 jobs=$3 build=$4 toolchain=$5
    # Core, Gui, Widgets and Test with the Windows platform plugin (and the
    # offscreen one the tests run on), the style and the image formats;
    # nothing the program does not use. Qt's own ICU use is off: the program
    # reads ICU itself, and Qt on Windows has the system's APIs. Debian's
    # tarball lacks the tablet (wintab) headers, and dynamic GL stays on
    # unless its input is turned off too. The Direct2D platform plugin is
    # built but not shipped: turning it off takes DirectWrite out of the
    # Windows platform plugin's link.
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
        -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF \
        -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

# Builds the toolchain unless its cached folder is READY; prints the folder.
soramine_windows_toolchain() {
    soramine_windows_install_deps
    local root key dir
    root="$(soramine_windows_cache_root)"
    key="$(soramine_windows_key)"
    dir="$root/$key"
    mkdir -p "$root"
    if [ -f "$dir/READY" ]; then
        echo "$dir"
        return 0
    fi
    # One build at a time per key: a second run waits for the first and then
    # finds it READY.
    exec {lock}>"$root/$key.lock"
    flock "$lock"
    if [ -f "$dir/READY" ]; then
        exec {lock}>&-
        echo "$dir"
        return 0
    fi
    soramine_windows_log "building the Windows toolchain in $dir"
    local start=$SECONDS
    # A run that stopped may have left its sources changed (ICU's data is
    # cut in place): every build starts from freshly unpacked ones.
    rm -rf "$dir/prefix" "$dir/build" "$dir/src" "$dir/toolchain.cmake"
    mkdir -p "$dir/prefix/lib/pkgconfig" "$dir/build" "$dir/logs"
    local prefix="$dir/prefix" jobs
    jobs="$(soramine_windows_jobs)"
    sed "s|@SORAMINE_PREFIX@|$prefix|g" "$SORAMINE_WINDOWS_SCRIPTS/windows/toolchain.cmake.in" >"$dir/toolchain.cmake"
    soramine_windows_versions >"$dir/versions.txt"

    soramine_windows_configure_deb_src
    local src="$dir/src" qt icu qpdf zlib jpeg
    soramine_windows_log "fetching sources..."
    qt="$(soramine_windows_fetch_source qt6-base "$src")"
    icu="$(soramine_windows_fetch_source icu "$src")"
    qpdf="$(soramine_windows_fetch_source qpdf "$src")"
    zlib="$(soramine_windows_fetch_source zlib "$src")"
    jpeg="$(soramine_windows_fetch_source libjpeg-turbo "$src")"
    local icu_source
    icu_source="$(dirname "$(find "$icu" -maxdepth 3 -name runConfigureICU | head -n1)")"

    # Qt is the longest part and needs nothing else here: it builds while
    # the chain zlib, libjpeg, qpdf, ICU takes the remaining jobs.
    local qt_jobs other_jobs
    qt_jobs=$(( jobs * 3 / 4 ))
    [ "$qt_jobs" -ge 1 ] || qt_jobs=1
    other_jobs=$(( jobs - qt_jobs ))
    [ "$other_jobs" -ge 1 ] || other_jobs=1
    local logs="$dir/logs"
    (soramine_windows_step "Qt" "$logs/qt.log" \
        soramine_windows_build_qt "$qt" "$prefix" "$qt_jobs" "$dir/build/qt" "$dir/toolchain.cmake") &
    local qt_pid=$!
    local others_ok=1
    (soramine_windows_step "zlib" "$logs/zlib.log" \
        soramine_windows_build_zlib "$zlib" "$prefix" "$other_jobs" "$dir/build/zlib" "$dir/toolchain.cmake" &&
     soramine_windows_step "libjpeg" "$logs/jpeg.log" \
        soramine_windows_build_jpeg "$jpeg" "$prefix" "$other_jobs" "$dir/build/jpeg" "$dir/toolchain.cmake" &&
     soramine_windows_step "qpdf" "$logs/qpdf.log" \
        soramine_windows_build_qpdf "$qpdf" "$prefix" "$other_jobs" "$dir/build/qpdf" "$dir/toolchain.cmake" &&
     soramine_windows_step "ICU" "$logs/icu.log" \
        soramine_windows_build_icu "$icu_source" "$prefix" "$other_jobs" "$dir/build/icu") || others_ok=0
    local qt_ok=1
    wait "$qt_pid" || qt_ok=0
    [ "$qt_ok" = 1 ] && [ "$others_ok" = 1 ] || soramine_windows_fail "the toolchain was not built"

    # The sources and build trees are not needed once installed.
    if [ -z "${SORAMINE_WINDOWS_KEEP_BUILD:-}" ]; then
        rm -rf "$dir/build" "$src"
    fi
    soramine_windows_log "toolchain built in $((SECONDS - start)) s"
    date -u +%Y-%m-%dT%H:%M:%SZ >"$dir/READY"
    exec {lock}>&-
    echo "$dir"
}

# ---- the program, its zip and its installer -------------------------------------

soramine_windows_mingw_runtime_dirs() {
    # libstdc++, libgcc and libssp of the posix compiler; winpthread.
    dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)"
    echo /usr/x86_64-w64-mingw32/lib
}

# Configures and builds the program with the cached toolchain into $2
# (build-windows/ unless given); more CMake arguments may follow.
soramine_windows_build() {
    local dir=$1 build=$2
    shift 2
    local jobs
    jobs="$(soramine_windows_jobs)"
    cmake -S "$SORAMINE_WINDOWS_SOURCE" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$build" -j"$jobs"
}

# The portable folder in $build/stage/soramine-<version>/: the program, its
# module, the DLLs they load and Qt's plugins; then the zip of it.
soramine_windows_stage() {
    local dir=$1 build=$2 version=$3
    local stage="$build/stage" folder="$build/stage/soramine-$version"
    rm -rf "$stage"
    cmake --install "$build" --prefix "$stage/install" --strip >/dev/null
    mkdir -p "$folder"
    cp "$stage/install/bin/"*.exe "$stage/install/bin/"*.dll "$folder/"
    local plugins="$dir/prefix/plugins" kind
    for kind in platforms styles imageformats; do
        mkdir -p "$folder/$kind"
    done
    cp "$plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp "$plugins/styles/"*.dll "$folder/styles/"
    cp "$plugins/imageformats/"*.dll "$folder/imageformats/"
    local search=(--search "$dir/prefix/bin" --search "$dir/prefix/lib") runtime
    while read -r runtime; do search+=(--search "$runtime"); done < <(soramine_windows_mingw_runtime_dirs)
    # Debian's own Python, which python3-pefile serves (a python3 earlier on PATH may lack it).
    /usr/bin/python3 "$SORAMINE_WINDOWS_SCRIPTS/windows/deploy.py" "${search[@]}" "$folder" >"$stage/deployed.txt"
    # Qt's own texts (the file dialog's buttons) in Japanese, where Qt looks
    # for them: the translations folder beside its DLLs.
    if [ -f /usr/share/qt6/translations/qtbase_ja.qm ]; then
        mkdir -p "$folder/translations"
        cp /usr/share/qt6/translations/qtbase_ja.qm "$folder/translations/"
    fi
    # Qt finds its folders from its own DLL; beside the program that would be
    # the folder above, so qt.conf names this one.
    printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$folder/qt.conf"
    cp "$SORAMINE_WINDOWS_SOURCE/LICENSE" "$folder/LICENSE.txt"
    # The copied DLLs are stripped as the program is.
    find "$folder" -name '*.dll' -print0 | xargs -0 -r x86_64-w64-mingw32-strip --strip-unneeded
    local zip="$build/soramine-$version-windows-x64.zip"
    rm -f "$zip"
    (cd "$stage" && zip -q -r -9 -X "$zip" "soramine-$version")
    echo "$zip"
}

soramine_windows_installer() {
    local build=$1 version=$2
    local folder="$build/stage/soramine-$version" list="$build/stage/uninstall.nsh"
    local setup="$build/soramine-$version-setup.exe"
    # What the uninstaller removes: the installed files, then their folders,
    # deepest first, each only if it is left empty.
    (cd "$folder" &&
        find . -type f | sed 's|^\./||' | sort | tr / '\\' | sed 's|.*|  Delete "$INSTDIR\\&"|' &&
        find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | tr / '\\' | sed 's|.*|  RMDir "$INSTDIR\\&"|') >"$list"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$folder" -DUNINSTALL_LIST="$list" \
        -DOUTFILE="$setup" "$SORAMINE_WINDOWS_SOURCE/packaging/windows/soramine.nsi" >&2
    echo "$setup"
}

# ---- Wine -------------------------------------------------------------------------

# A Wine prefix of our own (made once with wineboot -i), headless: Wine's null
# graphics driver, so no X server is needed for the offscreen platform.
soramine_windows_wine_env() {
    export WINEPREFIX="${SORAMINE_WINEPREFIX:-$(soramine_windows_cache_root)/wineprefix}"
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEARCH=win64
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        soramine_windows_log "making the Wine prefix $WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        wineserver -w
    fi
}

# Wine's PATH for the DLLs of a build: the toolchain's and the compiler's.
soramine_windows_wine_path() {
    local dir=$1 entries=() folder
    for folder in "$dir/prefix/bin" "$dir/prefix/lib" $(soramine_windows_mingw_runtime_dirs); do
        entries+=("$(winepath -w "$folder" 2>/dev/null)")
    done
    local IFS=';'
    echo "${entries[*]}"
}

# Builds the unit tests for Windows into build-windows-tests/ and runs every
# one that needs no X server under Wine, on the offscreen platform (as
# `ctest -LE gui` runs them on Linux). Extra arguments go to ctest.
soramine_windows_tests() {
    local dir build
    dir="$(soramine_windows_toolchain)"
    build="${SORAMINE_WINDOWS_TEST_BUILD:-$SORAMINE_WINDOWS_SOURCE/build-windows-tests}"
    soramine_windows_build "$dir" "$build" -DBUILD_TESTING=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$SORAMINE_WINDOWS_SCRIPTS/windows/wine-test.sh"
    soramine_windows_wine_env
    local wine_path plugins
    wine_path="$(soramine_windows_wine_path "$dir")"
    plugins="$(winepath -w "$dir/prefix/plugins" 2>/dev/null)"
    (cd "$build" && WINEPATH="$wine_path" QT_PLUGIN_PATH="$plugins" \
        ctest -LE gui -j"$(soramine_windows_jobs)" --output-on-failure "$@")
}

# Installs with the installer's /S into the Wine prefix, checks the program,
# the Start-menu entry and the uninstall entry are there, runs the program's
# version line, and removes it all again with the uninstaller's /S.
soramine_windows_check_installer() {
    local setup=$1
    soramine_windows_wine_env
    local appdata programs target
    appdata="$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")"
    programs="$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
    target="$appdata/Programs/soramine"
    wine "$setup" /S
    wineserver -w
    [ -f "$target/soramine.exe" ] || soramine_windows_fail "the installer left no $target/soramine.exe"
    [ -f "$target/uninstall.exe" ] || soramine_windows_fail "the installer left no uninstaller"
    [ -f "$programs/ソラミネ.lnk" ] || soramine_windows_fail "the installer made no Start-menu entry"
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\soramine' /v UninstallString \
        >/dev/null 2>&1 || soramine_windows_fail "the installer registered no uninstaller"
    wine "$target/uninstall.exe" /S
    wineserver -w
    # The uninstaller copies itself away and returns at once; give it a moment.
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        [ -e "$target/soramine.exe" ] || break
        sleep 1
    done
    [ ! -e "$target/soramine.exe" ] || soramine_windows_fail "the uninstaller left $target/soramine.exe"
    [ ! -e "$programs/ソラミネ.lnk" ] || soramine_windows_fail "the uninstaller left the Start-menu entry"
    ! wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\soramine' >/dev/null 2>&1 ||
        soramine_windows_fail "the uninstaller left its entry in the list of programs"
    soramine_windows_log "installer checked: /S installs for the user alone and its uninstaller removes it"
}

soramine_windows_main() {
    local command=${1:-all}
    local build="${SORAMINE_WINDOWS_BUILD:-$SORAMINE_WINDOWS_SOURCE/build-windows}"
    local dir version
    case "$command" in
        toolchain)
            soramine_windows_toolchain ;;
        build|package|all)
            dir="$(soramine_windows_toolchain)"
            soramine_windows_log "toolchain: $dir"
            soramine_windows_build "$dir" "$build" -DBUILD_TESTING=OFF
            [ "$command" = build ] && return 0
            version="$(cat "$build/soramine-version.txt")"
            soramine_windows_stage "$dir" "$build" "$version"
            soramine_windows_installer "$build" "$version" ;;
        test)
            shift
            soramine_windows_tests "$@" ;;
        check-installer)
            version="$(cat "$build/soramine-version.txt")"
            soramine_windows_check_installer "$build/soramine-$version-setup.exe" ;;
        *)
            echo "usage: scripts/windows.sh [all|toolchain|build|package|test|check-installer]" >&2
            return 2 ;;
    esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    soramine_windows_main "$@"
fi
