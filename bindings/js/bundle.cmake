# Joins the binding's modules into the one ezu.mjs that each build of the
# package ships beside its ezu_chat.mjs: ezu.mjs first, then each of PARTS
# (a list of files beside it) without the imports and re-exports that linked
# them. The declarations of INTERNAL (a subset of PARTS) lose their `export`,
# which only the joined modules used.
# cmake -DSOURCE_DIR=... -DPARTS=a.mjs;b.mjs -DINTERNAL=a.mjs -DOUTPUT=... -P bundle.cmake
cmake_policy(SET CMP0057 NEW)
set(names ezu.mjs ${PARTS})
list(JOIN names "|" alternatives)
string(REPLACE "." "\\." alternatives "${alternatives}")
set(linking "\n(import|export) {[^}]*} from '\\./(${alternatives})';")
file(READ ${SOURCE_DIR}/ezu.mjs bundle)
set(bundle "\n${bundle}")
foreach(part ${PARTS})
  file(READ ${SOURCE_DIR}/${part} text)
  if(part IN_LIST INTERNAL)
    string(REGEX REPLACE "\nexport (class|function|const) " "\n\\1 " text "\n${text}")
  endif()
  string(APPEND bundle "\n// ---- ${part}\n${text}")
endforeach()
string(REGEX REPLACE "${linking}" "" bundle "${bundle}")
string(REGEX REPLACE "^\n+" "" bundle "${bundle}")
file(WRITE ${OUTPUT} "${bundle}")
