# Cross-builds for Linux on 64-bit Arm with Debian's cross compiler
# (g++-aarch64-linux-gnu). When qemu-user is installed, tests and other built
# programs run under it, with the target's dynamic loader and libraries taken
# from the cross C library's directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(EZU_TARGET_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The export check reads the library with these, not the build machine's tools.
find_program(CMAKE_NM aarch64-linux-gnu-nm REQUIRED)
find_program(CMAKE_OBJDUMP aarch64-linux-gnu-objdump REQUIRED)
find_program(CMAKE_OBJCOPY aarch64-linux-gnu-objcopy REQUIRED)
find_program(CMAKE_AR aarch64-linux-gnu-ar REQUIRED)

# Extra roots (such as a staging prefix holding installed packages) come in
# through the cache variable of the same name.
list(APPEND CMAKE_FIND_ROOT_PATH ${EZU_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(EZU_QEMU qemu-aarch64)
if(EZU_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EZU_QEMU} -L ${EZU_TARGET_ROOT})
endif()
