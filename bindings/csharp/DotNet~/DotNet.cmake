# The .NET build and its tests, run by ctest: `dotnet build` of the xunit
# project (which builds the binding for netstandard2.0, net8.0 and net9.0) once, then
# `dotnet test` on what it built. Restore and build outputs stay in the build
# tree (--artifacts-path); packages come from the configured NuGet source.
find_program(EZU_DOTNET dotnet)
if(NOT EZU_DOTNET)
  message(WARNING "dotnet not found (the .NET SDK 8 or later): the .NET build of the C# binding is not tested")
  return()
endif()

set(dotnet_dir ${CMAKE_CURRENT_SOURCE_DIR}/DotNet~)
set(dotnet_out ${CMAKE_CURRENT_BINARY_DIR}/dotnet)
set(dotnet_environment DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
    DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE=1)
set(dotnet_flags --configuration Release --artifacts-path ${dotnet_out} -p:Version=${PROJECT_VERSION})

add_test(NAME csharp_dotnet_build
  COMMAND ${EZU_DOTNET} build ${dotnet_dir}/Tests/Ezu.Chat.Tests.csproj ${dotnet_flags})
set_tests_properties(csharp_dotnet_build PROPERTIES
  ENVIRONMENT "${dotnet_environment}" TIMEOUT 900 FIXTURES_SETUP csharp_dotnet)

# The runtime finds libezu_chat.so through LD_LIBRARY_PATH, as mono does.
add_test(NAME csharp_dotnet
  COMMAND ${EZU_DOTNET} test ${dotnet_dir}/Tests/Ezu.Chat.Tests.csproj ${dotnet_flags} --no-build)
set_tests_properties(csharp_dotnet PROPERTIES
  ENVIRONMENT "${dotnet_environment};LD_LIBRARY_PATH=$<TARGET_FILE_DIR:ezu_chat>;EZU_PYTHON=/usr/bin/python3;EZU_SERVICE=${PROJECT_SOURCE_DIR}/tools/service/ezu_service.py"
  TIMEOUT 600 FIXTURES_REQUIRED csharp_dotnet)

# The samples compiled ahead of time (the stand-in for IL2CPP), each
# published once into a tree of its own (about 10 s each): two copies of the
# WebSocket host chat through the local service, and the console session host
# says a line there, is refused and is given bad URLs.
set(aot_out ${CMAKE_CURRENT_BINARY_DIR}/dotnet-aot)
foreach(host AotHost AotSessionHost)
  add_test(NAME csharp_aot_publish_${host}
    COMMAND ${EZU_DOTNET} publish ${dotnet_dir}/${host}/Ezu.Chat.${host}.csproj --configuration Release
            --runtime linux-x64 --artifacts-path ${aot_out}/${host} -p:Version=${PROJECT_VERSION})
  set_tests_properties(csharp_aot_publish_${host} PROPERTIES
    ENVIRONMENT "${dotnet_environment}" TIMEOUT 1200 FIXTURES_SETUP csharp_aot_${host})
endforeach()
add_test(NAME csharp_aot_service
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/Tests~/host_chat.py
          ${PROJECT_SOURCE_DIR}/tools/service/ezu_service.py
          ${aot_out}/AotHost/publish/Ezu.Chat.AotHost/release_linux-x64/Ezu.Chat.AotHost)
add_test(NAME csharp_aot_session_host
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/Tests~/session_host.py
          ${PROJECT_SOURCE_DIR}/tools/service/ezu_service.py
          ${aot_out}/AotSessionHost/publish/Ezu.Chat.AotSessionHost/release_linux-x64/Ezu.Chat.AotSessionHost)
set_tests_properties(csharp_aot_service PROPERTIES FIXTURES_REQUIRED csharp_aot_AotHost)
set_tests_properties(csharp_aot_session_host PROPERTIES FIXTURES_REQUIRED csharp_aot_AotSessionHost)
set_tests_properties(csharp_aot_service csharp_aot_session_host PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:ezu_chat>" TIMEOUT 300)
