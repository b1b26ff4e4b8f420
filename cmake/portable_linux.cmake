# EZU_PORTABLE_LINUX: the shared libraries built for Linux load on systems as
# old as glibc 2.17 and need no C++ runtime of the system's. The release turns
# it on for its Linux builds; builds for development stay plain, linked to the
# build machine's libstdc++.
#
# - libstdc++ is linked in statically, its names kept out of the export list
#   (--exclude-libs, on top of the version script): a game may load its own
#   libstdc++, of another version, beside the library. libgcc_s.so.1 stays
#   dynamic: every system has it, and its static counterpart would bring the
#   unwinder's use of _dl_find_object (glibc 2.35).
# - --gc-sections drops what the archive's objects bring along unused, such
#   as std::random_device, which needs arc4random (glibc 2.36).
# - src/portable/libc_single_threaded.cpp stands in for glibc 2.32's
#   __libc_single_threaded.
# tests/release/glibc.sh checks the outcome on every shipped library.
option(EZU_PORTABLE_LINUX
  "Linux: link libstdc++ statically and keep the shared libraries loadable by glibc 2.17" OFF)

# ezu_portable_linux(TARGET): applies the above to a shared library target
# when the option is on and the target is built for Linux.
function(ezu_portable_linux target)
  if(NOT EZU_PORTABLE_LINUX OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/portable/libc_single_threaded.cpp)
  target_link_options(${target} PRIVATE
    -static-libstdc++ -Wl,--exclude-libs,ALL -Wl,--gc-sections)
endfunction()
