# The committed printable-character table (src/base/gen/printable_ranges.inc)
# against a fresh run of its generator on this machine's Unicode character database
# (Debian's unicode-data). Meant for include(base/printable_table.cmake) from
# tests/CMakeLists.txt. A cross build has no generator to run, so no test.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(gen_printable ${PROJECT_SOURCE_DIR}/src/base/gen/gen_printable.cc)
find_path(TARN_UNICODE_DIR UnicodeData.txt PATHS /usr/share/unicode /usr/share/unicode-data
          NO_DEFAULT_PATH)

add_test(NAME printable_table_regenerates
         COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:gen_printable>
                 -DUCD=${TARN_UNICODE_DIR}
                 -DTABLE=${PROJECT_SOURCE_DIR}/src/base/gen/printable_ranges.inc
                 -DOUT=${CMAKE_CURRENT_BINARY_DIR}/printable_ranges.inc
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_printable_table.cmake)
set_tests_properties(printable_table_regenerates PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:")
