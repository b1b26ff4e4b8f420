# The session library's dependencies in a Linux cross build. Boost's headers
# are the same for every target, so the build machine's serve; OpenSSL is the
# target's, from Debian's packages unpacked into EZU_TARGET_PACKAGES
# (scripts/deps.sh's stage_target_packages), never installed. The build
# machine's /usr/include, which also holds its C library's headers, stays off
# the cross compiler's path: the target gets a directory that holds boost/ and
# openssl/ alone.
set(EZU_TARGET_PACKAGES "" CACHE PATH
    "Debian's packages for the target unpacked here (OpenSSL, for the session library)")
set(target_libraries ${EZU_TARGET_PACKAGES}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT EZU_TARGET_PACKAGES OR NOT EXISTS ${target_libraries}/libssl.so)
  message(FATAL_ERROR "the session library for ${CMAKE_SYSTEM_PROCESSOR} needs OpenSSL for that "
                      "target: unpack Debian's libssl-dev and libssl3 for it (stage_target_packages "
                      "in scripts/deps.sh) and name the directory in EZU_TARGET_PACKAGES")
endif()
set(target_include ${CMAKE_BINARY_DIR}/session_include)
file(MAKE_DIRECTORY ${target_include}/openssl)
file(CREATE_LINK /usr/include/boost ${target_include}/boost SYMBOLIC)
# OpenSSL's headers are split between the common directory and the target's
# (opensslconf.h, configuration.h): one directory of links joins them.
file(GLOB openssl_headers ${EZU_TARGET_PACKAGES}/usr/include/openssl/*.h
                          ${EZU_TARGET_PACKAGES}/usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openssl/*.h)
foreach(header IN LISTS openssl_headers)
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK ${header} ${target_include}/openssl/${name} SYMBOLIC)
endforeach()
set(Boost_INCLUDE_DIR ${target_include} CACHE PATH "Boost's headers for the target")
set(OPENSSL_INCLUDE_DIR ${target_include} CACHE PATH "OpenSSL's headers for the target")
set(OPENSSL_SSL_LIBRARY ${target_libraries}/libssl.so CACHE FILEPATH "the target's libssl")
set(OPENSSL_CRYPTO_LIBRARY ${target_libraries}/libcrypto.so CACHE FILEPATH "the target's libcrypto")
