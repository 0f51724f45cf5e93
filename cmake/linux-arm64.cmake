# SPDX-License-Identifier: MIT
# 64-bit Arm Linux with Debian's cross compiler and the arm64 libraries
# (dpkg --add-architecture arm64). Programs run under qemu-aarch64, which
# finds the arm64 loader and libraries where multiarch puts them: pointing
# it at the cross compiler's own copies (-L) would mix two builds of the C
# library, and the first thread would never start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
# By its full path: the tests start it with execve.
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
