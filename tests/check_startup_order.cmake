# Fails when src/entry/startup_order.txt names a symbol that the linked tests executable no
# longer has: a renamed or removed function falls out of the start-up layout silently
# otherwise (the link ignores such names). tools/startup_order.sh regenerates the list.
# Usage: cmake -DNM=... -DEXE=... -DORDER=... -P check_startup_order.cmake
execute_process(COMMAND ${NM} ${EXE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${EXE} failed")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
string(REPLACE "\n" "" names "${names}")
file(STRINGS ${ORDER} listed REGEX "^[^#]")
list(LENGTH listed count)
list(REMOVE_ITEM listed ${names})
list(LENGTH listed stale)
if(stale GREATER 0)
  list(JOIN listed "\n  " text)
  message(FATAL_ERROR "${stale} of the ${count} names in ${ORDER} are not in ${EXE} "
                      "(run tools/startup_order.sh):\n  ${text}")
endif()
message(STATUS "all ${count} names of ${ORDER} are in ${EXE}")
