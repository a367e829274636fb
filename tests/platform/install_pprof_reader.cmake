# cmake -DNODE=... -DNPM=... -DDIR=tests/e2e [-DMARKER=PACKAGE] -P install_pprof_reader.cmake
# Installs DIR's locked npm packages unless MARKER (by default pprof-format) is there already.
if(NOT MARKER)
  set(MARKER pprof-format)
endif()
if(NOT NODE OR NOT NPM)
  message("SKIPPED: node or npm not found; profiles are not checked by the independent reader")
  return()
endif()
if(EXISTS ${DIR}/node_modules/${MARKER}/package.json)
  message("${MARKER} already installed in ${DIR}/node_modules")
  return()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci in ${DIR} failed: ${status}")
endif()
