# The files a Debian system expects beside a program (manual page, copyright,
# changelog, AppStream metadata), the final strip of the installed executable,
# and the Debian package itself (cpack -G DEB).
#
# packaging/changelog is the release history: its newest entry gives the
# release date the manual page and the AppStream metadata show, and it must
# name the version project() declares.

if(NOT UNIX)
    return() # a Windows port ships neither a manual page nor a Debian package
endif()

set(SORAMINE_MAINTAINER "Soramine Project <maintainers@soramine.org>")
set(SORAMINE_HOMEPAGE "https://soramine.org/")
set(SORAMINE_APPSTREAM_ID "org.soramine.soramine")

set(soramine_packaging_dir "${PROJECT_BINARY_DIR}/packaging")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/changelog" "${PROJECT_SOURCE_DIR}/LICENSE")

# The newest entry: "soramine (VERSION) ..." and its " -- Name <mail>  Day, DD Mon YYYY ..." line.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" soramine_changelog_heads REGEX "^soramine \\(")
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" soramine_changelog_trailers REGEX "^ -- ")
list(GET soramine_changelog_heads 0 soramine_head)
list(GET soramine_changelog_trailers 0 soramine_trailer)
if(NOT soramine_head MATCHES "^soramine \\(([^)]+)\\)")
    message(FATAL_ERROR "packaging/changelog: cannot read the version of the newest entry")
endif()
set(SORAMINE_RELEASE_VERSION "${CMAKE_MATCH_1}")
if(NOT SORAMINE_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is ${SORAMINE_RELEASE_VERSION}, "
        "but the project is version ${PROJECT_VERSION}: add an entry for the new version")
endif()
if(NOT soramine_trailer MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: cannot read the date of the newest entry")
endif()
set(soramine_day "${CMAKE_MATCH_1}")
set(soramine_year "${CMAKE_MATCH_3}")
set(soramine_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND soramine_months "${CMAKE_MATCH_2}" soramine_month)
math(EXPR soramine_month "${soramine_month} + 1" OUTPUT_FORMAT DECIMAL)
if(soramine_month LESS 1)
    message(FATAL_ERROR "packaging/changelog: unknown month in the date of the newest entry")
endif()
string(LENGTH "${soramine_day}" soramine_length)
if(soramine_length EQUAL 1)
    set(soramine_day "0${soramine_day}")
endif()
if(soramine_month LESS 10)
    set(soramine_month "0${soramine_month}")
endif()
set(SORAMINE_RELEASE_DATE "${soramine_year}-${soramine_month}-${soramine_day}")

# The copyright file carries the licence text in the machine-readable layout:
# every line indented by one space, empty lines as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" soramine_license)
string(FIND "${soramine_license}" "Permission is hereby granted" soramine_start)
if(soramine_start LESS 0)
    message(FATAL_ERROR "LICENSE no longer holds the MIT text that packaging/copyright.in declares")
endif()
string(SUBSTRING "${soramine_license}" ${soramine_start} -1 soramine_license)
string(STRIP "${soramine_license}" soramine_license)
string(REPLACE "\n\n" "\n.\n" soramine_license "${soramine_license}")
string(REPLACE "\n" "\n " SORAMINE_LICENSE_TEXT " ${soramine_license}")
configure_file(packaging/copyright.in "${soramine_packaging_dir}/copyright" @ONLY)

configure_file(resources/soramine.metainfo.xml.in
    "${soramine_packaging_dir}/${SORAMINE_APPSTREAM_ID}.metainfo.xml" @ONLY)
configure_file(docs/soramine.1.in "${soramine_packaging_dir}/soramine.1" @ONLY)

# Compressed as Debian wants it: best compression, and no name or time stamp
# in the header, so the same sources give the same bytes.
find_program(SORAMINE_GZIP gzip REQUIRED)
foreach(name IN ITEMS soramine.1 changelog)
    if(name STREQUAL "changelog")
        set(source "${PROJECT_SOURCE_DIR}/packaging/changelog")
    else()
        set(source "${soramine_packaging_dir}/${name}")
    endif()
    execute_process(COMMAND "${SORAMINE_GZIP}" -9 -n -c "${source}"
        OUTPUT_FILE "${soramine_packaging_dir}/${name}.gz" RESULT_VARIABLE soramine_gzip_result)
    if(NOT soramine_gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endforeach()

install(FILES "${soramine_packaging_dir}/soramine.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Japanese page (man -L ja soramine): its OPTIONS section is written at
# build time from the command line's option table, whose help is Japanese,
# so it lists what the program takes with the words --help uses.
add_executable(soramine_manoptions docs/manoptions.cpp)
target_link_libraries(soramine_manoptions PRIVATE soramine_commandtable soramine_state soramine_warnings)
set(soramine_man_ja_options "${soramine_packaging_dir}/options.ja.roff")
set(soramine_man_ja "${soramine_packaging_dir}/ja/soramine.1.gz")
add_custom_command(OUTPUT "${soramine_man_ja_options}"
    COMMAND soramine_manoptions "${soramine_man_ja_options}"
    DEPENDS soramine_manoptions VERBATIM)
add_custom_command(OUTPUT "${soramine_man_ja}"
    COMMAND "${CMAKE_COMMAND}" -DSOURCE=${PROJECT_SOURCE_DIR}/docs/soramine.ja.1.in -DOUTPUT=${soramine_man_ja}
        -DOPTIONS=${soramine_man_ja_options} -DGZIP=${SORAMINE_GZIP} -DPROJECT_VERSION=${PROJECT_VERSION}
        -DSORAMINE_RELEASE_DATE=${SORAMINE_RELEASE_DATE} -P ${PROJECT_SOURCE_DIR}/docs/manpage.cmake
    DEPENDS "${soramine_man_ja_options}" docs/soramine.ja.1.in docs/manpage.cmake VERBATIM)
add_custom_target(soramine_manpages ALL DEPENDS "${soramine_man_ja}")
install(FILES "${soramine_man_ja}" DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
install(FILES "${soramine_packaging_dir}/${SORAMINE_APPSTREAM_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${soramine_packaging_dir}/copyright" "${soramine_packaging_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A stripped install (cmake --install --strip, and cpack, which strips) also
# drops the compiler's notes, as Debian's own packaging does: plain strip
# keeps the .comment and .note sections.
if(CMAKE_STRIP AND NOT WIN32)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:soramine>\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR}/$<TARGET_FILE_NAME:soramine_window>\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR}/$<TARGET_FILE_NAME:soramine_files>\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR}/$<TARGET_FILE_NAME:soramine_cachedstamp>\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR}/$<TARGET_FILE_NAME:soramine_pdfdialog>\")
        endif()")
endif()

# The library packages are computed from the executable's shared libraries
# (dpkg-shlibdeps). What it loads at run time without linking is named here:
# the X11 platform plugin and the fonts the window and the stamp's text fall
# back to. The Japanese labels of Qt's own dialogs come with the translations.
set(CPACK_PACKAGE_NAME soramine)
set(CPACK_PACKAGE_VENDOR "${SORAMINE_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${SORAMINE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "round date stamp maker")
# Lines of at most 79 characters: the control file indents each by one space.
set(CPACK_PACKAGE_DESCRIPTION [[
Soramine composes a round date stamp of 256 x 256 pixels from a circle, two
horizontal rules and any number of text items, each in its own font, size and
place, and copies it to the clipboard to be pasted into documents. A text
item that starts with a dollar sign is a date pattern, such as the Japanese
era date.

It also writes the stamp at its real size as a PNG, SVG or PDF file, and
places it on pages of existing PDF documents, from the command line.]])
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
