# The Windows build: a mingw cross build on Debian against the toolchain
# scripts/windows.sh makes (its toolchain.cmake), or any Windows Qt 6.4.
#
# Qt SVG and Qt PDF need not exist for Windows (Debian's sources build
# neither for mingw). Where one is missing, its target is a stand-in that
# links nothing and defines SORAMINE_NO_QTSVG or SORAMINE_NO_QTPDF for every
# target that names it, so the folders configure as they are and the code
# that needs the module leaves that part out under the macro. The same names
# are set as CMake variables, for a folder to leave out a target that cannot
# be built without the module (if(NOT SORAMINE_NO_QTPDF)).

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(Qt6 QUIET OPTIONAL_COMPONENTS Svg Pdf)
foreach(module IN ITEMS Svg Pdf)
    if(NOT TARGET Qt6::${module})
        string(TOUPPER "${module}" upper)
        message(STATUS "No Qt ${module} for this Windows build: code under SORAMINE_NO_QT${upper} leaves it out")
        add_library(soramine_no_qt_${module} INTERFACE)
        target_compile_definitions(soramine_no_qt_${module} INTERFACE SORAMINE_NO_QT${upper})
        add_library(Qt6::${module} ALIAS soramine_no_qt_${module})
        set(SORAMINE_NO_QT${upper} ON)
    endif()
endforeach()

# The benchmarks measure the Linux program beside Linux's qpdf.
set(SORAMINE_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)

# mingw's stack protector and fortified calls live in libssp, which the
# hardening flags (hardening.cmake) need at link time; taken static, so no
# DLL more ships for it.
if(MINGW AND NOT SORAMINE_SANITIZE AND NOT SORAMINE_FUZZ)
    link_libraries(-l:libssp.a)
endif()

# scripts/windows.sh names the zip and the installer by the project's version.
file(WRITE "${PROJECT_BINARY_DIR}/soramine-version.txt" "${PROJECT_VERSION}")
