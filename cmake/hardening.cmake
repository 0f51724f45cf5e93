# SPDX-License-Identifier: MIT
# The hardening that Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for every target of an ELF build: position-independent
# executables, a stack protector, fortified calls of the C library, the
# dynamic relocations read-only and bound at start, and format strings
# checked; and probes against a stack clash, as Debian's later releases
# add. The same flags from the environment do no harm beside these.
#
# No control-flow protection (-fcf-protection): the kernel enforces it only
# for a program all of whose objects have it, and Debian 12's C start-up
# files do not.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat
                    -Werror=format-security -Wdate-time)
# Fortified calls need the optimiser, and warn without it. A level the
# environment asks for stands.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
