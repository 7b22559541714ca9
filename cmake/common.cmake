# What every folder's library shares: the warning flags, qpdf's interface,
# where an installed program finds its files module, and how the module takes
# the program's own libraries instead of copies of its own.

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

# Where an installed program finds the module, from its bin folder.
# Debian keeps a program's private libraries in its multiarch library folder.
include(GNUInstallDirs)
set(SORAMINE_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT SORAMINE_MODULE_DIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
    string(APPEND SORAMINE_MODULE_DIR "/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
string(APPEND SORAMINE_MODULE_DIR "/soramine")
file(RELATIVE_PATH SORAMINE_MODULE_FROM_BIN
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${SORAMINE_MODULE_DIR})

# The program holds the one copy of every library the window uses (the
# libraries of system/ up to state/) and exports their symbols; the files
# module is hosted by it (SORAMINE_HOSTED) and takes them from the program
# when it is loaded, so a guard or a clipboard object set up in one is the
# same in the other. A library the module links (export/, pdf/, files/)
# names those program libraries through soramine_link_program_libraries:
# a hosted target then gets their headers only, everything else (the
# libraries' own compile, tests, benchmarks) links them as usual.
add_library(soramine_hosted INTERFACE)
target_include_directories(soramine_hosted INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_link_libraries(soramine_hosted INTERFACE Qt6::Widgets Qt6::Gui Qt6::Core)

function(soramine_link_program_libraries target scope)
    foreach(library IN LISTS ARGN)
        target_link_libraries(${target} ${scope}
            "$<IF:$<BOOL:$<TARGET_PROPERTY:SORAMINE_HOSTED>>,soramine_hosted,${library}>")
    endforeach()
endfunction()

# Every library of ours: static, position-independent (the module and the
# executable both take them), the source folder on the include path, the
# warnings on.
function(soramine_add_library name)
    add_library(${name} STATIC ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE soramine_warnings)
endfunction()
