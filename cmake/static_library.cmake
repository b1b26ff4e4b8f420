# EZU_BUILD_STATIC: on Linux, libezu_chat.a beside the shared library, for
# hosts that link the library into their own program. The release turns it on
# for its Linux builds.
#
# The archive is made of the shared library's objects, position-independent
# code (as hosts are PIE by default), but not portable
# (cmake/portable_linux.cmake): the host links its own C++ runtime, which
# brings what that runtime needs of its glibc, and the stand-ins of
# src/portable/ would take the place of glibc's own definitions in the host's
# program.
#
# A static link sees every global name of an archive, hidden or not: the
# library's own functions and classes (tick, receive, queued_event, ...) and
# its copy of nlohmann::json would meet the host's names of the same spelling,
# or the host's own nlohmann::json, and one would silently stand for the
# other. So the archive holds one object, the library's objects linked
# together (ld -r), in which every hidden name is made local and the section
# groups that would let the linker swap our inline functions for the host's
# are dissolved: what stays global is the C API and the weak instances of the
# C++ runtime's own templates, which are the host's runtime's anyway.
option(EZU_BUILD_STATIC "Linux: also build and install the static library libezu_chat.a" OFF)

if(EZU_BUILD_STATIC AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_library(ezu_chat_static STATIC $<TARGET_OBJECTS:ezu_chat_objects>)
  add_library(ezu_chat::ezu_chat_static ALIAS ezu_chat_static)
  ezu_library_interface(ezu_chat_static)
  # What the archive needs beyond itself, for hosts in C as well: the target
  # links it, and pkg-config --static adds it (Libs.private of ezu_chat.pc).
  set(EZU_STATIC_NEEDS stdc++ m)
  target_link_libraries(ezu_chat_static INTERFACE ${EZU_STATIC_NEEDS})
  list(TRANSFORM EZU_STATIC_NEEDS PREPEND -l)
  list(JOIN EZU_STATIC_NEEDS " " EZU_STATIC_NEEDS)
  set(EZU_PC_LIBS_PRIVATE "Libs.private: ${EZU_STATIC_NEEDS}\n")
  set_target_properties(ezu_chat_static PROPERTIES OUTPUT_NAME ezu_chat EXPORT_NAME ezu_chat_static)
  set(EZU_STATIC_OBJECT ${CMAKE_CURRENT_BINARY_DIR}/ezu_chat_static.o)
  add_custom_command(TARGET ezu_chat_static POST_BUILD
    COMMAND ${CMAKE_CXX_COMPILER} -r -nostdlib -Wl,--whole-archive $<TARGET_FILE:ezu_chat_static>
            -o ${EZU_STATIC_OBJECT}
    COMMAND ${CMAKE_OBJCOPY} --localize-hidden --remove-section=.group ${EZU_STATIC_OBJECT}
    COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:ezu_chat_static>
    COMMAND ${CMAKE_AR} rcsD $<TARGET_FILE:ezu_chat_static> ${EZU_STATIC_OBJECT}
    VERBATIM)
  install(TARGETS ezu_chat_static EXPORT ezu_chat_static_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT ezu_chat_static_targets NAMESPACE ezu_chat:: FILE ezu_chat_staticTargets.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ezu_chat)
endif()
