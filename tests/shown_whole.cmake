# Fails unless the page PAGE shows the file EXAMPLE whole, byte for byte, so
# that a program shown in the documentation is the one that is built and run.
file(READ "${PAGE}" page)
file(READ "${EXAMPLE}" example)
string(FIND "${page}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} does not show ${EXAMPLE} as it is: copy the file into the page again")
endif()
