# The platform layer's end-to-end checks: a program that profiles its own busy loop, and the
# independent pprof reader of tests/e2e run over what it wrote. Meant for
# include(platform/programs.cmake) from tests/CMakeLists.txt.

add_executable(cpu_busy ${CMAKE_CURRENT_LIST_DIR}/cpu_busy_main.cc)
target_link_libraries(cpu_busy PRIVATE platform)
target_include_directories(cpu_busy PRIVATE ${PROJECT_SOURCE_DIR}/tests)

get_filename_component(PPROF_READER_DIR ${CMAKE_CURRENT_LIST_DIR}/../e2e ABSOLUTE)
find_program(NODE_EXECUTABLE node)
find_program(NPM_EXECUTABLE npm)
if(NOT NODE_EXECUTABLE)
  set(NODE_EXECUTABLE "")
endif()
if(NOT NPM_EXECUTABLE)
  set(NPM_EXECUTABLE "")
endif()

# Fixture "pprof_reader": installs the reader's locked dependencies once, for every test
# that decodes a profile with tests/e2e/check_pprof.mjs.
add_test(NAME pprof_reader_install
         COMMAND ${CMAKE_COMMAND} -DNODE=${NODE_EXECUTABLE} -DNPM=${NPM_EXECUTABLE}
                 -DDIR=${PPROF_READER_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/install_pprof_reader.cmake)
set_tests_properties(pprof_reader_install PROPERTIES FIXTURES_SETUP pprof_reader
                                                     SKIP_REGULAR_EXPRESSION "SKIPPED:")

# The samples must land in the busy function by name; their rate is the benchmark's to
# measure, since other work on the machine stretches the wall time it would be divided by.
add_test(NAME cpu_profile_busy_loop
         COMMAND ${CMAKE_COMMAND} -DNODE=${NODE_EXECUTABLE} -DBUSY=$<TARGET_FILE:cpu_busy>
                 -DCHECKER=${PPROF_READER_DIR}/check_pprof.mjs
                 -DOUT=${CMAKE_CURRENT_BINARY_DIR}/cpu_busy.prof
                 -P ${CMAKE_CURRENT_LIST_DIR}/run_cpu_busy.cmake)
set_tests_properties(cpu_profile_busy_loop PROPERTIES FIXTURES_REQUIRED pprof_reader
                                                      SKIP_REGULAR_EXPRESSION "SKIPPED:")

# The reader's own judgement of which samples are the main thread's, on small profiles of
# known stacks from both systems.
if(NODE_EXECUTABLE)
  add_test(NAME pprof_reader_main_thread
           COMMAND ${NODE_EXECUTABLE} ${PPROF_READER_DIR}/check_pprof_test.mjs)
  set_tests_properties(pprof_reader_main_thread PROPERTIES FIXTURES_REQUIRED pprof_reader)
endif()
