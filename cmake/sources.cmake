# The library's sources, relative to the project root: shared by the library
# itself and by every build that compiles them in (allocation-failure tests,
# fuzzers).
set(EZU_SOURCES
  src/client/boundary.cpp
  src/client/events.cpp
  src/client/json_text.cpp
  src/client/library_string.cpp
  src/client/queue.cpp
  src/protocol/connect.cpp
  src/protocol/deadlines.cpp
  src/protocol/parse.cpp
  src/protocol/receive.cpp
  src/protocol/send.cpp
  src/util/json_string.cpp
  src/util/pair_body.cpp)
