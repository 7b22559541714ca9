# Optimised builds get the hardening Debian builds its own packages with: the
# set dpkg-buildflags gives under DEB_BUILD_MAINT_OPTIONS=hardening=+all
# (format checks, fortified libc calls, a strong stack protector, a read-only
# relocation table bound at start, a position-independent executable). The
# flags are named here rather than asked of dpkg-buildflags, so a build on a
# system without dpkg is hardened the same way.
#
# The sanitizer and fuzz builds are left alone: their instrumentation checks
# the same faults more closely, and the fortified libc wrappers would bypass
# its interceptors.

if(SORAMINE_SANITIZE OR SORAMINE_FUZZ OR MSVC)
    return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Fortification needs the optimiser, so a Debug build goes without it.
set(soramine_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
    -Wformat -Werror=format-security
    -fstack-protector-strong
    "$<${soramine_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
