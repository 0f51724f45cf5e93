# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with Debian's cross compiler and the i386 libraries
# (dpkg --add-architecture i386). The programs run natively on x86-64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE i686-linux-gnu-pkg-config)
