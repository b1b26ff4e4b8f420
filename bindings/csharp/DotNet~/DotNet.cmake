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

# The sample host compiled ahead of time (the stand-in for IL2CPP), published
# once into a tree of its own, then two copies of it chat through the local
# service.
set(aot_out ${CMAKE_CURRENT_BINARY_DIR}/dotnet-aot)
add_test(NAME csharp_aot_publish
  COMMAND ${EZU_DOTNET} publish ${dotnet_dir}/AotHost/Ezu.Chat.AotHost.csproj --configuration Release
          --runtime linux-x64 --artifacts-path ${aot_out} -p:Version=${PROJECT_VERSION})
set_tests_properties(csharp_aot_publish PROPERTIES
  ENVIRONMENT "${dotnet_environment}" TIMEOUT 1200 FIXTURES_SETUP csharp_aot)
add_test(NAME csharp_aot_service
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/Tests~/host_chat.py
          ${PROJECT_SOURCE_DIR}/tools/service/ezu_service.py
          ${aot_out}/publish/Ezu.Chat.AotHost/release_linux-x64/Ezu.Chat.AotHost)
set_tests_properties(csharp_aot_service PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:ezu_chat>" TIMEOUT 300 FIXTURES_REQUIRED csharp_aot)
