# cmake -DSTEP=install|find_package|pkg-config ... -P consumer.cmake
#
# install:      installs the build tree BUILD into the staging prefix STAGE.
# find_package: configures and builds tests/consumer against STAGE, as a CMake
#               host project does, then runs its C and C++ programs.
# pkg-config:   compiles the same programs with the flags of pkg-config, as a
#               host with any other build system does, then runs them.
# EMULATOR runs the program when the build is a cross build.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${failed}): ${command}")
  endif()
endfunction()

set(work ${WORK_DIR}/${STEP})
if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${STAGE})
  run(${CMAKE_COMMAND} --install ${BUILD} --config ${CONFIG} --prefix ${STAGE})
elseif(STEP STREQUAL "find_package")
  file(REMOVE_RECURSE ${work})
  set(configure -S ${SOURCE} -B ${work} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
                -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_C_COMPILER=${C_COMPILER}
                -DCMAKE_C_FLAGS=${C_FLAGS} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS})
  if(TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${STAGE})
  endif()
  run(${CMAKE_COMMAND} ${configure})
  run(${CMAKE_COMMAND} --build ${work} --config ${CONFIG})
  foreach(name consumer consumer_cpp)
    file(GLOB program ${work}/${name}${EXECUTABLE_SUFFIX} ${work}/${CONFIG}/${name}${EXECUTABLE_SUFFIX})
    run(${EMULATOR} ${program})
  endforeach()
elseif(STEP STREQUAL "pkg-config")
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  # Only the staged package: no .pc file of the build machine may answer.
  set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ezu_chat
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "pkg-config does not know ezu_chat in ${STAGE}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags} ${LINKER_FLAGS}")
  separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  set(program ${work}/consumer${EXECUTABLE_SUFFIX})
  set(program_cpp ${work}/consumer_cpp${EXECUTABLE_SUFFIX})
  if(EXECUTABLE_SUFFIX STREQUAL ".exe")
    file(COPY ${STAGE}/bin/ezu_chat.dll DESTINATION ${work})
    # The program carries its own C++ runtime, as the DLL does.
    list(APPEND cxx_flags -static)
  elseif(NOT EXECUTABLE_SUFFIX STREQUAL ".js")
    # A run path, except under Emscripten, whose static library has none to find.
    execute_process(COMMAND ${PKG_CONFIG} --variable=libdir ezu_chat
                    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND flags -Wl,-rpath,${libdir})
  endif()
  set(strict -Wall -Wextra -Wpedantic -Werror)
  run(${C_COMPILER} -std=c99 ${strict} ${c_flags} ${SOURCE}/consumer.c ${flags} -o ${program})
  run(${CXX_COMPILER} -std=c++17 ${strict} ${cxx_flags} ${SOURCE}/consumer.cpp ${flags}
      -o ${program_cpp})
  run(${EMULATOR} ${program})
  run(${EMULATOR} ${program_cpp})
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
