# Regenerates the printable-character table into OUT from the database in UCD with
# GENERATOR, and requires it to equal TABLE byte for byte. Skipped without a database, or
# with a database of another Unicode version than TABLE states in its first line.
# Usage: cmake -DGENERATOR=... -DUCD=dir -DTABLE=committed.inc -DOUT=fresh.inc -P this
if(NOT EXISTS "${UCD}/UnicodeData.txt" OR NOT EXISTS "${UCD}/DerivedAge.txt")
  message("SKIPPED: no Unicode character database (install Debian's unicode-data)")
  return()
endif()

file(STRINGS "${TABLE}" table_head LIMIT_COUNT 1)
file(STRINGS "${UCD}/DerivedAge.txt" age_head LIMIT_COUNT 1)
string(REGEX MATCH "Unicode ([0-9.]+):" _ "${table_head}")
set(table_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "DerivedAge-([0-9.]+)\\.txt" _ "${age_head}")
set(machine_version "${CMAKE_MATCH_1}")
if(table_version STREQUAL "")
  message(FATAL_ERROR "${TABLE}: the first line states no Unicode version")
endif()
if(NOT table_version STREQUAL machine_version)
  message("SKIPPED: the table is of Unicode ${table_version}, "
          "${UCD} of Unicode ${machine_version}")
  return()
endif()

execute_process(COMMAND "${GENERATOR}" "${UCD}/UnicodeData.txt" "${UCD}/DerivedAge.txt"
                        "${OUT}"
                RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the generator failed (${generated})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}" "${TABLE}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${TABLE} is not what its generator gives; the fresh table is "
                      "${OUT}, to be committed in its place if the change is meant")
endif()
