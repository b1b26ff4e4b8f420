# EZU_PORTABLE_LINUX: the shared libraries built for Linux carry their C++
# runtime and load on systems older than the build machine: libezu_chat needs
# glibc 2.17 at the newest, the session library 2.34 (its OpenSSL 3 is not on
# older systems anyway). The release turns it on for its Linux builds; builds
# for development stay plain, linked to the build machine's libstdc++.
#
# - libstdc++ is linked in statically, its names kept out of the export list
#   (--exclude-libs, on top of the version script): a game may load its own
#   libstdc++, of another version, beside the library. libgcc_s.so.1 stays
#   dynamic: every system has it, and its static counterpart would bring the
#   unwinder's use of _dl_find_object (glibc 2.35).
# - --gc-sections drops what the archive's objects bring along unused, such
#   as std::random_device in libezu_chat.
# - src/portable/ holds stand-ins, local to each library, for what libstdc++
#   takes from newer glibc releases: __libc_single_threaded (2.32) and
#   arc4random (2.36).
# tests/release/glibc.sh checks the outcome on every shipped library.
option(EZU_PORTABLE_LINUX
  "Linux: link libstdc++ statically and need no glibc newer than older systems have" OFF)

# ezu_portable_linux(TARGET): applies the above to a shared library target
# when the option is on and the target is built for Linux.
function(ezu_portable_linux target)
  if(NOT EZU_PORTABLE_LINUX OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/src/portable/libc_single_threaded.cpp
    ${PROJECT_SOURCE_DIR}/src/portable/arc4random.cpp)
  target_link_options(${target} PRIVATE
    -static-libstdc++ -Wl,--exclude-libs,ALL -Wl,--gc-sections)
endfunction()
