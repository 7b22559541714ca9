#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping what is already
# there. Sourced by run.sh, test.sh and windows.sh; "runtime", "test" or
# "windows" picks the set.
set -euo pipefail

soramine_install_deps() {
    local set=${1:-test}
    local packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libicu-dev
                    libfontconfig-dev qt6-svg-dev qt6-pdf-dev libqpdf-dev libnss3-dev
                    fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core libbenchmark-dev
                    xvfb xauth qt6-translations-l10n dpkg-dev)
    if [ "$set" = windows ]; then
        # The Windows build (windows.sh): the mingw compilers with posix
        # threads, the assembler and build tool of the sources it builds,
        # Debian's own Qt for moc/uic/rcc and dpkg-dev for apt-get source;
        # Wine runs the tests, NSIS makes the installer, zip the portable
        # folder, and pefile reads which DLLs the program loads.
        packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
                  binutils-mingw-w64-x86-64 nasm ninja-build cmake make pkg-config python3 dpkg-dev
                  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n wine nsis zip python3-pefile)
    fi
    if [ "$set" = test ]; then
        # clang-14 provides the clang-14/clang++-14 that fuzz.sh calls. The AT-SPI
        # test reads the window through the accessibility bus from Python. qpdf and
        # poppler-utils: the reference overlay of the PDF benchmark, and text from PDFs;
        # its pdfsig signs and checks the signed fixtures, with the NSS database
        # that libnss3-tools' certutil makes. The signing test makes its
        # authority and signers with openssl, its database with certutil,
        # pk12util and modutil, and its token with SoftHSM2; mupdf-tools' mutool is
        # the third reader that checks what is signed.
        packages+=(x11-utils xdotool xclip clang-14 libclang-rt-14-dev desktop-file-utils
                   dbus-daemon at-spi2-core python3 python3-gi gir1.2-atspi-2.0 qpdf poppler-utils mupdf-tools
                   libnss3-tools openssl softhsm2)
        # The package check (package-check.sh): Debian's checker, the AppStream
        # validator and the manual page renderer.
        packages+=(lintian appstream man-db groff-base file)
    fi
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
