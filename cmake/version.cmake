# Version data. The project() call and the SORAMINE_* values of the top-level
# CMakeLists.txt are the only source; this file turns them into
#  - versiondata.h, compiled-in constants the status bar's version line and
#    the tests read;
#  - the Windows resource script and manifest, which a Windows build attaches
#    to the executable so the file carries its version resource there.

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

# The string values of the version resource, and the names they go by.
set(SORAMINE_VERSION_STRINGS
    ProductName SORAMINE_PRODUCT_NAME
    FileDescription SORAMINE_FILE_DESCRIPTION
    FileVersion PROJECT_VERSION
    ProductVersion SORAMINE_PRODUCT_VERSION
    CompanyName SORAMINE_COMPANY_NAME
    LegalCopyright SORAMINE_LEGAL_COPYRIGHT)

set(pairs ${SORAMINE_VERSION_STRINGS})
while(pairs)
    list(POP_FRONT pairs key variable)
    soramine_c_escape(SORAMINE_${key}_C "${${variable}}")
    soramine_rc_escape(SORAMINE_${key}_RC "${${variable}}")
endwhile()

soramine_c_escape(SORAMINE_RC_FILE_C "${SORAMINE_GENERATED_DIR}/soramine.rc")
soramine_c_escape(SORAMINE_MANIFEST_FILE_C "${SORAMINE_GENERATED_DIR}/soramine.manifest")
soramine_xml_escape(SORAMINE_FILE_DESCRIPTION_XML "${SORAMINE_FILE_DESCRIPTION}")
soramine_xml_escape(SORAMINE_PROJECT_NAME_XML "${PROJECT_NAME}")

configure_file(${PROJECT_SOURCE_DIR}/resources/versiondata.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/versiondata.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/soramine.rc.in
    ${SORAMINE_GENERATED_DIR}/soramine.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/soramine.manifest.in
    ${SORAMINE_GENERATED_DIR}/soramine.manifest @ONLY)
