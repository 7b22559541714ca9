# Version data. The project() call and the SORAMINE_* values of the top-level
# CMakeLists.txt are the only source; this file turns them into
#  - a version block compiled into the executable, in an ELF section of its
#    own, which the program reads back from its file for the status bar
#    (platform/versionresource.h knows the layout written here);
#  - versiondata.h, the same values for code and tests;
#  - the Windows resource script and manifest, so a Windows build can use them.

set(SORAMINE_VERSION_SECTION ".soramine_version")
set(SORAMINE_VERSION_MAGIC "SMVB")
set(SORAMINE_VERSION_FORMAT 1)
set(SORAMINE_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/resources")

# "1.0" -> "1;0;0;0": the four 16-bit parts of a Windows version number.
function(soramine_version_parts out text)
    if(NOT text MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
        message(FATAL_ERROR "Version \"${text}\" is not one to four dot-separated numbers")
    endif()
    string(REPLACE "." ";" parts "${text}")
    list(LENGTH parts count)
    while(count LESS 4)
        list(APPEND parts 0)
        math(EXPR count "${count} + 1")
    endwhile()
    foreach(part IN LISTS parts)
        if(part GREATER 65535)
            message(FATAL_ERROR "Version \"${text}\" has a part above 65535")
        endif()
    endforeach()
    set(${out} "${parts}" PARENT_SCOPE)
endfunction()

# A 16-bit little-endian number as C initialiser bytes.
function(soramine_u16_bytes out value)
    if(value LESS 0 OR value GREATER 65535)
        message(FATAL_ERROR "Value ${value} does not fit the version block's 16-bit field")
    endif()
    math(EXPR low "${value} & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR high "(${value} >> 8) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} "${low}, ${high}," PARENT_SCOPE)
endfunction()

# A string as its UTF-8 bytes, preceded by their count as a 16-bit number.
function(soramine_string_bytes out text)
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" length)
    math(EXPR length "${length} / 2")
    soramine_u16_bytes(prefix ${length})
    string(REGEX REPLACE "(..)" "0x\\1, " bytes "${hex}")
    set(${out} "${prefix} ${bytes}" PARENT_SCOPE)
endfunction()

# Escapes for the three languages the values are written into. C and the
# resource compiler share their backslash escapes and differ only in quotes.
function(soramine_backslash_escape out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(soramine_c_escape out text)
    soramine_backslash_escape(text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(soramine_rc_escape out text)
    # Resource-compiler strings take C escapes, but a quote is doubled.
    soramine_backslash_escape(text "${text}")
    string(REPLACE "\"" "\"\"" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(soramine_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    string(REPLACE "'" "&apos;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

soramine_version_parts(SORAMINE_FILE_VERSION_PARTS "${PROJECT_VERSION}")
soramine_version_parts(SORAMINE_PRODUCT_VERSION_PARTS "${SORAMINE_PRODUCT_VERSION}")
string(REPLACE ";" "," SORAMINE_FILE_VERSION_RC "${SORAMINE_FILE_VERSION_PARTS}")
string(REPLACE ";" "," SORAMINE_PRODUCT_VERSION_RC "${SORAMINE_PRODUCT_VERSION_PARTS}")
# The manifest's assembly version needs all four parts.
string(REPLACE ";" "." SORAMINE_FILE_VERSION_DOTTED "${SORAMINE_FILE_VERSION_PARTS}")
string(REPLACE ";" ", " SORAMINE_FILE_VERSION_LIST "${SORAMINE_FILE_VERSION_PARTS}")
string(REPLACE ";" ", " SORAMINE_PRODUCT_VERSION_LIST "${SORAMINE_PRODUCT_VERSION_PARTS}")

if(NOT SORAMINE_TRANSLATION_LANG MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$"
        OR NOT SORAMINE_TRANSLATION_CODEPAGE MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "The translation language and code page must be four hexadecimal digits each")
endif()
set(SORAMINE_STRING_TABLE "\\StringFileInfo\\${SORAMINE_TRANSLATION_LANG}${SORAMINE_TRANSLATION_CODEPAGE}\\")

# The string table, in the order a Windows resource lists it.
set(SORAMINE_VERSION_STRINGS
    ProductName SORAMINE_PRODUCT_NAME
    FileDescription SORAMINE_FILE_DESCRIPTION
    FileVersion PROJECT_VERSION
    ProductVersion SORAMINE_PRODUCT_VERSION
    CompanyName SORAMINE_COMPANY_NAME
    LegalCopyright SORAMINE_LEGAL_COPYRIGHT)

# Block layout, all numbers 16-bit little-endian:
#   magic (4 bytes), total length, format, file version (4 parts),
#   product version (4 parts), string count, then per string its key (the
#   full sub-block path) and its value, each as length + UTF-8 bytes.
set(entry_bytes "")
set(entry_length 0)
set(entry_count 0)
set(pairs ${SORAMINE_VERSION_STRINGS})
while(pairs)
    list(POP_FRONT pairs key variable)
    soramine_string_bytes(key_bytes "${SORAMINE_STRING_TABLE}${key}")
    soramine_string_bytes(value_bytes "${${variable}}")
    string(APPEND entry_bytes "    /* ${key} */\n    ${key_bytes}\n    ${value_bytes}\n")
    string(HEX "${SORAMINE_STRING_TABLE}${key}${${variable}}" hex)
    string(LENGTH "${hex}" length)
    math(EXPR entry_length "${entry_length} + 4 + ${length} / 2")
    math(EXPR entry_count "${entry_count} + 1")

    soramine_c_escape(SORAMINE_${key}_C "${${variable}}")
    soramine_rc_escape(SORAMINE_${key}_RC "${${variable}}")
endwhile()

math(EXPR block_length "26 + ${entry_length}")
string(HEX "${SORAMINE_VERSION_MAGIC}" magic_hex)
string(REGEX REPLACE "(..)" "0x\\1, " magic_bytes "${magic_hex}")
soramine_u16_bytes(length_bytes ${block_length})
soramine_u16_bytes(format_bytes ${SORAMINE_VERSION_FORMAT})
soramine_u16_bytes(count_bytes ${entry_count})
set(fixed_bytes "")
foreach(part IN LISTS SORAMINE_FILE_VERSION_PARTS SORAMINE_PRODUCT_VERSION_PARTS)
    soramine_u16_bytes(part_bytes ${part})
    string(APPEND fixed_bytes " ${part_bytes}")
endforeach()
set(SORAMINE_VERSION_BLOCK_BYTES
    "    ${magic_bytes}${length_bytes} ${format_bytes}\n    ${fixed_bytes}\n    ${count_bytes}\n${entry_bytes}")
string(REGEX REPLACE "[ ]+\n" "\n" SORAMINE_VERSION_BLOCK_BYTES "${SORAMINE_VERSION_BLOCK_BYTES}")
string(REGEX REPLACE "\n[ ]+" "\n    " SORAMINE_VERSION_BLOCK_BYTES "${SORAMINE_VERSION_BLOCK_BYTES}")

soramine_c_escape(SORAMINE_STRING_TABLE_C "${SORAMINE_STRING_TABLE}")
soramine_c_escape(SORAMINE_RC_FILE_C "${SORAMINE_GENERATED_DIR}/soramine.rc")
soramine_c_escape(SORAMINE_MANIFEST_FILE_C "${SORAMINE_GENERATED_DIR}/soramine.manifest")
soramine_xml_escape(SORAMINE_FILE_DESCRIPTION_XML "${SORAMINE_FILE_DESCRIPTION}")
soramine_xml_escape(SORAMINE_PROJECT_NAME_XML "${PROJECT_NAME}")

configure_file(${PROJECT_SOURCE_DIR}/resources/versiondata.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/versiondata.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/versionblock.cpp.in
    ${SORAMINE_GENERATED_DIR}/versionblock.cpp @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/soramine.rc.in
    ${SORAMINE_GENERATED_DIR}/soramine.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/soramine.manifest.in
    ${SORAMINE_GENERATED_DIR}/soramine.manifest @ONLY)

# The block belongs to the executable alone: the program reads it from its own
# file, so the library and the tests must not carry a copy.
target_sources(soramine PRIVATE ${SORAMINE_GENERATED_DIR}/versionblock.cpp)
