# The host code that needs no network, relative to this folder: the library
# calls and their record, the clock, ids, back-off, URLs and pairing
# answers. The session library builds it, and the fuzzers build it again
# instrumented.
set(EZU_HOST_CORE_SOURCES
  src/challenge.cpp
  src/client.cpp
  src/digest_openssl.cpp
  src/ending.cpp
  src/option_parser.cpp
  src/pairing_answer.cpp
  src/proxy.cpp
  src/random.cpp
  src/reconnect_policy.cpp
  src/recording.cpp
  src/recording_file.cpp
  src/replay.cpp
  src/url.cpp)
