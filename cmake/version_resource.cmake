# ezu_version_resource(TARGET DESCRIPTION): gives the DLL of TARGET a version
# resource (cmake/version.rc.in) with the project's version as its file and
# product version, compiled by the toolchain's resource compiler (windres
# under MinGW). Windows only.
enable_language(RC)

function(ezu_version_resource target description)
  set(EZU_RC_NAME ${target})
  set(EZU_RC_DESCRIPTION ${description})
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE EZU_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
