# The session library's install rules, the same on every platform: the
# library (on Windows the DLL in bin/ and its import library in lib/), its two
# headers, the target ezu_chat::session in the ezu_chat CMake package (whose
# config file includes it when present) and ezu_chat_session.pc.
set_target_properties(ezu_chat_session PROPERTIES EXPORT_NAME session)
install(TARGETS ezu_chat_session EXPORT ezu_chat_session_targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ezu_chat_session.h
              ${PROJECT_SOURCE_DIR}/include/ezu_chat_session.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ezu_chat_session_targets NAMESPACE ezu_chat:: FILE ezu_chat_sessionTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ezu_chat)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ezu_chat_session.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/ezu_chat_session.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ezu_chat_session.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
