# Cross-builds for Windows x64 with Debian's MinGW-w64 (the posix thread
# model, which libstdc++'s std::thread and std::mutex need). When Wine is
# installed, tests and other built programs run under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Extra roots (such as a staging prefix holding installed packages) come in
# through the cache variable of the same name.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wine64 loader itself, not the /usr/bin/wine wrapper, which looks for a
# 32-bit Wine first. Programs run through wine-run.sh, which tells a program
# that never started under Wine from one that failed.
find_program(EZU_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(EZU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${EZU_WINE})
endif()
