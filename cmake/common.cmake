# What every folder's library shares: the warning flags, qpdf's interface,
# where an installed program finds its file modules, how a module takes
# the program's own libraries instead of copies of its own, and the calls
# that declare the libraries and the tests.

# The warning flags, once; every target of ours links this.
add_library(soramine_warnings INTERFACE)
if(MSVC)
    target_compile_options(soramine_warnings INTERFACE /W4)
else()
    target_compile_options(soramine_warnings INTERFACE -Wall -Wextra -Wpedantic)
endif()
# Every conversion between bytes and text names its encoding. A target with
# SORAMINE_TEXT_LITERALS set (the tests, whose tables are mostly string
# literals) may still write a literal where text is expected; a char pointer
# or a byte array never becomes text unnamed there either.
target_compile_definitions(soramine_warnings INTERFACE
    QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
    $<IF:$<BOOL:$<TARGET_PROPERTY:SORAMINE_TEXT_LITERALS>>,QT_RESTRICTED_CAST_FROM_ASCII,QT_NO_CAST_FROM_ASCII>)

# qpdf through its current smart-pointer interface only (plain std::shared_ptr).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
add_library(soramine_qpdf INTERFACE)
target_link_libraries(soramine_qpdf INTERFACE PkgConfig::QPDF)
target_compile_definitions(soramine_qpdf INTERFACE POINTERHOLDER_TRANSITION=4)

# Where an installed program finds its modules, from its bin folder.
# Debian keeps a program's private libraries in its multiarch library folder.
include(GNUInstallDirs)
set(SORAMINE_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT SORAMINE_MODULE_DIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
    string(APPEND SORAMINE_MODULE_DIR "/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
string(APPEND SORAMINE_MODULE_DIR "/soramine")
file(RELATIVE_PATH SORAMINE_MODULE_FROM_BIN
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR})

# The window's module (soramine_window, app/) holds the one copy of every
# library the window uses (the libraries of system/ up to state/) and
# exports their symbols; each file module is hosted by it (SORAMINE_HOSTED)
# and takes them from it when it is loaded, so a guard or a clipboard object
# set up in one is the same in the others. The executable itself is Qt Core
# alone and holds none of them for the modules. A library a module links (export/, pdf/, files/)
# names those program libraries through soramine_link_program_libraries:
# a hosted target then gets their headers only, everything else (the
# libraries' own compile, tests, benchmarks) links them as usual.
add_library(soramine_hosted INTERFACE)
target_include_directories(soramine_hosted INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_link_libraries(soramine_hosted INTERFACE Qt6::Widgets Qt6::Gui Qt6::Core)
if(WIN32)
    # A DLL resolves every symbol when it is linked, not when it is loaded:
    # a module links the window module's import library (app/).
    target_link_libraries(soramine_hosted INTERFACE soramine_window)
endif()

function(soramine_link_program_libraries target scope)
    foreach(library IN LISTS ARGN)
        target_link_libraries(${target} ${scope}
            "$<IF:$<BOOL:$<TARGET_PROPERTY:SORAMINE_HOSTED>>,soramine_hosted,${library}>")
    endforeach()
endfunction()

# The libraries and tests, each declared in one call, in the manner of Qt
# Creator's add_qtc_library, extend_qtc_library and add_qtc_test.
#
#   soramine_add_library(<name> [SHARED] [HOSTED]
#       SOURCES <files every system builds>
#       UNIX <files of a Unix build>
#       WIN <files of a Windows build>
#       DEPENDS <libraries it uses inside>
#       PUBLIC_DEPENDS <libraries its headers need too>
#       PROGRAM_DEPENDS <the program's own libraries (system/ to state/)>
#       INCLUDES <folders>  PUBLIC_INCLUDES <folders>  DEFINES <definitions>)
#
# A library is static and position-independent (the modules and the
# executable take it) unless SHARED; it has the source folder on its
# include path and the warnings on. The UNIX or the WIN files join the
# SOURCES by the system built for: a Windows configure stops, naming each WIN
# file a port has still to add, and any other system stops at once, so one
# glance at a folder's list shows what a port must write. PROGRAM_DEPENDS go
# through soramine_link_program_libraries: a HOSTED target (a module) takes
# them from the program, every other target links them. The dependency
# groups are linked in the order the call names them, so each folder keeps
# the link order it chose.
#
#   soramine_extend_library(<name> CONDITION <condition> <the keywords above>)
#
# adds to a library only where the condition holds (CONDITION WIN32 …,
# CONDITION UNIX …, CONDITION NOT SORAMINE_NO_QTPDF …): the condition is
# every argument up to the first of SOURCES, DEPENDS, ... DEFINES.

include(${CMAKE_CURRENT_LIST_DIR}/libraryarguments.cmake)

# Links each dependency group of the arguments, group by group as they come.
function(_soramine_link_dependency_groups target)
    set(keyword "")
    set(items "")
    # The marker at the end closes the last group.
    foreach(arg IN LISTS ARGN ITEMS _SORAMINE_END)
        if(arg IN_LIST SORAMINE_LIBRARY_OPTIONS OR arg IN_LIST SORAMINE_LIBRARY_KEYWORDS OR arg STREQUAL "_SORAMINE_END")
            if(items AND keyword STREQUAL "DEPENDS")
                target_link_libraries(${target} PRIVATE ${items})
            elseif(items AND keyword STREQUAL "PUBLIC_DEPENDS")
                target_link_libraries(${target} PUBLIC ${items})
            elseif(items AND keyword STREQUAL "PROGRAM_DEPENDS")
                soramine_link_program_libraries(${target} PUBLIC ${items})
            endif()
            set(keyword "${arg}")
            set(items "")
        else()
            list(APPEND items "${arg}")
        endif()
    endforeach()
endfunction()

# The parts every call may give but the system-specific files.
function(_soramine_extend_target target)
    cmake_parse_arguments(arg "${SORAMINE_LIBRARY_OPTIONS}" "" "${SORAMINE_LIBRARY_KEYWORDS}" ${ARGN})
    if(arg_SOURCES)
        target_sources(${target} PRIVATE ${arg_SOURCES})
    endif()
    if(arg_INCLUDES)
        target_include_directories(${target} PRIVATE ${arg_INCLUDES})
    endif()
    if(arg_PUBLIC_INCLUDES)
        target_include_directories(${target} PUBLIC ${arg_PUBLIC_INCLUDES})
    endif()
    if(arg_DEFINES)
        target_compile_definitions(${target} PRIVATE ${arg_DEFINES})
    endif()
    _soramine_link_dependency_groups(${target} ${ARGN})
endfunction()

function(soramine_add_library name)
    cmake_parse_arguments(arg "${SORAMINE_LIBRARY_OPTIONS}" "" "${SORAMINE_LIBRARY_KEYWORDS}" ${ARGN})
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "soramine_add_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_SHARED)
        add_library(${name} SHARED)
    else()
        add_library(${name} STATIC)
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if(arg_HOSTED)
        set_target_properties(${name} PROPERTIES SORAMINE_HOSTED ON)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE soramine_warnings)
    set(system_sources "")
    if(arg_UNIX OR arg_WIN)
        if(UNIX)
            set(system_sources ${arg_UNIX})
        elseif(WIN32)
            set(missing "")
            foreach(source IN LISTS arg_WIN)
                if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
                    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
                    list(APPEND missing ${folder}/${source})
                endif()
            endforeach()
            if(missing)
                list(JOIN missing "\n  " missing)
                message(FATAL_ERROR "A Windows build needs these sources, which a port must add:\n  ${missing}")
            endif()
            set(system_sources ${arg_WIN})
        else()
            message(FATAL_ERROR "No system-specific sources of ${name} for ${CMAKE_SYSTEM_NAME}: add "
                "*_<system> files beside ${arg_UNIX} and list them in ${CMAKE_CURRENT_LIST_FILE}")
        endif()
    endif()
    _soramine_extend_target(${name} ${ARGN})
    if(system_sources)
        target_sources(${name} PRIVATE ${system_sources})
    endif()
endfunction()

function(soramine_extend_library name)
    soramine_split_condition(condition rest ${ARGN})
    cmake_parse_arguments(arg "${SORAMINE_LIBRARY_OPTIONS}" "" "${SORAMINE_EXTENSION_KEYWORDS}" ${rest})
    if(arg_UNPARSED_ARGUMENTS OR arg_SHARED OR arg_HOSTED)
        message(FATAL_ERROR "soramine_extend_library(${name}): give the files of a system with CONDITION and SOURCES")
    endif()
    if(NOT (${condition}))
        return()
    endif()
    _soramine_extend_target(${name} ${rest})
endfunction()

# One test executable per unit, <name>.cpp, run by CTest:
#
#   soramine_add_test(<name> [TEXT_LITERALS] [CLIPBOARD]
#       [COMMAND <command…>]  run this instead of an executable of its own
#       DEPENDS <libraries>  DEFINES <definitions>  INCLUDES <folders>
#       BUILD_DEPENDS <targets built first, such as the program it runs>
#       LABELS <labels>  ENVIRONMENT <NAME=value…>)
#
# Every test links Qt Test and the warnings, and runs under LANG=C.UTF-8.
# One labelled gui needs a real X server: it runs alone (the Xvfb pass of
# the test script picks it out by its label); every other one runs on the
# offscreen platform. TEXT_LITERALS lets a test whose tables are string
# literals write one where text is expected (see soramine_warnings).
# CLIPBOARD marks one that puts data on the system clipboard: under Wine all
# test programs share one wineserver and so one clipboard, and two of them
# at once take it from each other, so there these run one at a time.
function(soramine_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "TEXT_LITERALS;CLIPBOARD" ""
        "COMMAND;DEPENDS;DEFINES;INCLUDES;BUILD_DEPENDS;LABELS;ENVIRONMENT")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "soramine_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_COMMAND)
        add_test(NAME ${name} COMMAND ${arg_COMMAND})
    else()
        add_executable(${name} ${name}.cpp)
        if(arg_TEXT_LITERALS)
            set_target_properties(${name} PROPERTIES SORAMINE_TEXT_LITERALS ON)
        endif()
        target_link_libraries(${name} PRIVATE Qt6::Test soramine_warnings ${arg_DEPENDS})
        if(arg_INCLUDES)
            target_include_directories(${name} PRIVATE ${arg_INCLUDES})
        endif()
        if(arg_DEFINES)
            target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
        endif()
        if(arg_BUILD_DEPENDS)
            add_dependencies(${name} ${arg_BUILD_DEPENDS})
        endif()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if("gui" IN_LIST arg_LABELS)
        set(environment LANG=C.UTF-8 ${arg_ENVIRONMENT})
        set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" ENVIRONMENT "${environment}" RUN_SERIAL TRUE)
    else()
        set(environment QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ${arg_ENVIRONMENT})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
        if(arg_LABELS)
            set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
        endif()
    endif()
    if(arg_CLIPBOARD AND WIN32)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK clipboard)
    endif()
endfunction()
