# Fails when src/entry/startup_order.txt names a function or object of ours that the linked
# tests executable no longer has: a renamed or removed function falls out of the start-up
# layout silently otherwise (the link ignores such names). tools/startup_order.sh
# regenerates the list.
#
# A name is ours when its outermost scope is one of the project's namespaces (base,
# harness, platform, report, entry), whatever it is (a function, a guard variable, a local
# static, a vtable, a file's static initialiser), or when it is main. Every other name
# belongs to the C library, the C++ runtime or another library linked in (their template
# code instantiated for our types included): a point release of one of them may drop or
# rename such a name, which costs only its place in the layout, so those are counted and
# printed, not failed.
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

set(ours_pattern
    "^((_GLOBAL__sub_I_)?_Z(GV|T[VIST])?Z?N?K?(4base|7harness|8platform|6report|5entry)|main$)")
set(stale_ours ${listed})
list(FILTER stale_ours INCLUDE REGEX "${ours_pattern}")
set(stale_libraries ${listed})
list(FILTER stale_libraries EXCLUDE REGEX "${ours_pattern}")

list(LENGTH stale_libraries missing)
if(missing GREATER 0)
  list(JOIN stale_libraries "\n  " text)
  message(STATUS "${missing} of the ${count} names in ${ORDER} belong to libraries whose "
                 "release here lacks them (the list was written against another; "
                 "tools/startup_order.sh rewrites it):\n  ${text}")
endif()
list(LENGTH stale_ours stale)
if(stale GREATER 0)
  list(JOIN stale_ours "\n  " text)
  message(FATAL_ERROR "${stale} of the ${count} names in ${ORDER} are ours and not in ${EXE} "
                      "(run tools/startup_order.sh):\n  ${text}")
endif()
message(STATUS "every name of ours among the ${count} of ${ORDER} is in ${EXE}; "
               "${missing} of the libraries' are not")
