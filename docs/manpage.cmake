# Makes a manual page at build time: the source with its @...@ values and,
# when OPTIONS is given, @SORAMINE_OPTIONS@ replaced by that file (written
# from the option table), compressed as Debian wants it (best compression,
# no name or time stamp, so the same sources give the same bytes).
#   cmake -DSOURCE=... -DOUTPUT=....gz [-DOPTIONS=...] -DGZIP=...
#         -DPROJECT_VERSION=... -DSORAMINE_RELEASE_DATE=... -P manpage.cmake
if(DEFINED OPTIONS)
    file(READ "${OPTIONS}" SORAMINE_OPTIONS)
    string(STRIP "${SORAMINE_OPTIONS}" SORAMINE_OPTIONS)
endif()
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
configure_file("${SOURCE}" "${page}" @ONLY)
execute_process(COMMAND "${GZIP}" -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${page}")
endif()
