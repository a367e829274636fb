# The start-up order's check on lists made from the real one: with a name of the C
# library that this build lacks (one that a point release dropped) it passes; with a name of
# ours that no longer exists (a renamed function) it fails.
# Usage: cmake -DNM=... -DEXE=... -DORDER=... -DWORK=dir -P check_startup_order_test.cmake
file(READ ${ORDER} real)
file(MAKE_DIRECTORY ${WORK})
set(cases "library:__libc_helper_dropped_by_a_point_release:0" "ours:_ZN8platform8internal15RenamedFunctionEv:1"
          "ours-guard:_ZGVZN7harness10RenamedHostEvE4host:1")
foreach(case IN LISTS cases)
  string(REPLACE ":" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 name)
  list(GET parts 2 want_failure)
  file(WRITE ${WORK}/${what}.txt "${real}${name}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DEXE=${EXE} -DORDER=${WORK}/${what}.txt
                          -P ${CMAKE_CURRENT_LIST_DIR}/check_startup_order.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if((rc EQUAL 0) EQUAL want_failure)
    message(FATAL_ERROR "${what} (${name}): status ${rc}, want failure ${want_failure}:\n${out}")
  endif()
  string(FIND "${out}" "${name}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what}: the output does not name ${name}:\n${out}")
  endif()
endforeach()
