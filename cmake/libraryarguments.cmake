# The keywords of soramine_add_library and soramine_extend_library
# (common.cmake), and the reading of an extension's condition. Kept apart from
# the calls that make targets so a script (tests/cmake/) can check the reading.

set(SORAMINE_LIBRARY_OPTIONS SHARED HOSTED)
# What an extension may add; a library also takes the files of each system.
set(SORAMINE_EXTENSION_KEYWORDS SOURCES DEPENDS PUBLIC_DEPENDS PROGRAM_DEPENDS INCLUDES PUBLIC_INCLUDES DEFINES)
set(SORAMINE_LIBRARY_KEYWORDS UNIX WIN ${SORAMINE_EXTENSION_KEYWORDS})

# Splits the arguments of soramine_extend_library into the condition (every
# argument after CONDITION up to the first keyword of an extension) and the
# rest. It is cut off before cmake_parse_arguments reads the keywords, since
# a condition is free to name UNIX or WIN32, and UNIX is a keyword of ours.
function(soramine_split_condition condition_var rest_var)
    set(args ${ARGN})
    list(LENGTH args count)
    if(count EQUAL 0)
        message(FATAL_ERROR "soramine_extend_library: CONDITION <condition> comes first")
    endif()
    list(GET args 0 first)
    if(NOT first STREQUAL "CONDITION")
        message(FATAL_ERROR "soramine_extend_library: CONDITION <condition> comes first, not ${first}")
    endif()
    list(REMOVE_AT args 0)
    set(condition "")
    while(args)
        list(GET args 0 arg)
        if(arg IN_LIST SORAMINE_EXTENSION_KEYWORDS OR arg IN_LIST SORAMINE_LIBRARY_OPTIONS)
            break()
        endif()
        list(APPEND condition "${arg}")
        list(REMOVE_AT args 0)
    endwhile()
    if(NOT condition)
        message(FATAL_ERROR "soramine_extend_library: CONDITION names no condition")
    endif()
    set(${condition_var} "${condition}" PARENT_SCOPE)
    set(${rest_var} "${args}" PARENT_SCOPE)
endfunction()
