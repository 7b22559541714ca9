# Run as `cmake -P`: how soramine_extend_library cuts its condition from the
# rest. A condition may name UNIX, which is also a keyword of a library's
# files; read as that keyword it left no condition, and the extension (a Unix
# library) was linked on every system.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/libraryarguments.cmake)

# Each case: the arguments, ";"-free, then the condition and the rest expected.
function(check arguments expected_condition expected_rest)
    separate_arguments(args UNIX_COMMAND "${arguments}")
    soramine_split_condition(condition rest ${args})
    list(JOIN condition " " condition)
    list(JOIN rest " " rest)
    if(NOT condition STREQUAL expected_condition OR NOT rest STREQUAL expected_rest)
        message(SEND_ERROR "${arguments}: condition [${condition}] rest [${rest}], "
            "expected [${expected_condition}] [${expected_rest}]")
    endif()
endfunction()

check("CONDITION UNIX DEPENDS Fontconfig::Fontconfig" "UNIX" "DEPENDS Fontconfig::Fontconfig")
check("CONDITION NOT WIN32 DEPENDS a b DEFINES X=1" "NOT WIN32" "DEPENDS a b DEFINES X=1")
check("CONDITION WIN32 AND NOT SORAMINE_NO_QTPDF SOURCES a_win.cpp" "WIN32 AND NOT SORAMINE_NO_QTPDF"
    "SOURCES a_win.cpp")
check("CONDITION UNIX AND WIN PROGRAM_DEPENDS soramine_system" "UNIX AND WIN" "PROGRAM_DEPENDS soramine_system")
check("CONDITION UNIX" "UNIX" "")
