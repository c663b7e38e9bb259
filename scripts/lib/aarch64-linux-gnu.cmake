# CMake toolchain file for the guest's arm64 programs: Debian's cross
# compiler and arm64 packages as scripts/lib/arm64.sh unpacks them into
# KELO_ARM64_ROOT (scripts/guest-kernel --fetch arm64; the kernel cache's
# arm64 folder). Only the static guest programs are built with it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT KELO_ARM64_ROOT)
  set(KELO_ARM64_ROOT "$ENV{KELO_ARM64_ROOT}")
endif()
if(NOT KELO_ARM64_ROOT OR NOT EXISTS "${KELO_ARM64_ROOT}/toolchain/done")
  message(FATAL_ERROR "KELO_ARM64_ROOT: no cross toolchain at '${KELO_ARM64_ROOT}' (scripts/guest-kernel --fetch arm64)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELO_ARM64_ROOT)

set(CMAKE_C_COMPILER ${KELO_ARM64_ROOT}/toolchain/usr/bin/aarch64-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER ${KELO_ARM64_ROOT}/toolchain/usr/bin/aarch64-linux-gnu-g++-12)

# Libraries and packages (GoogleTest, Google Benchmark, libedit) from the
# unpacked arm64 -dev packages and the cross C library, programs from
# the host.
set(CMAKE_FIND_ROOT_PATH ${KELO_ARM64_ROOT}/sysroot /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KELO_ARM64_ROOT}/sysroot)
set(ENV{PKG_CONFIG_LIBDIR} ${KELO_ARM64_ROOT}/sysroot/usr/lib/aarch64-linux-gnu/pkgconfig)
