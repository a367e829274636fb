# Fails when the object of src/platform/windows/exit_guard.cc calls anything but the system
# functions listed here or reads anything but the two atomics of the guard and the process's
# end. Its detach path runs after the system has ended every other thread wherever it stood,
# so a call into the heap, a lock, thread-local storage (emulated, allocating, with this
# compiler) or the fatal report could wait forever or fail there; this holds that no such
# call appears in the file, whatever the optimiser inlines.
# Usage: cmake -DNM=... -DOBJECT=... -P check_exit_guard_calls.cmake
execute_process(COMMAND ${NM} -u ${OBJECT} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${OBJECT} failed")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
string(REPLACE "\n" "" names "${names}")

set(allowed
    # The detach path: the parked thread's exit code, the report, the end.
    __imp_GetExitCodeThread __imp_GetStdHandle __imp_GetConsoleMode __imp_WriteConsoleW
    __imp_WriteFile __imp_GetCurrentProcess __imp_TerminateProcess
    # Starting and ending the parked thread, as the guard goes on and off.
    __imp_CreateEventW __imp_CreateThread __imp_SetEvent __imp_WaitForSingleObject
    __imp_CloseHandle
    # The guard and the claim.
    _ZN8platform8internal17g_exit_zero_guardE _ZN8platform8internal21g_process_end_claimedE)
set(unexpected ${names})
list(REMOVE_ITEM unexpected ${allowed})
if(unexpected)
  list(JOIN unexpected "\n  " text)
  message(FATAL_ERROR "${OBJECT} refers to what its detach path may not use:\n  ${text}")
endif()
list(LENGTH names count)
message(STATUS "exit_guard.cc refers to ${count} names, all of them allowed")
