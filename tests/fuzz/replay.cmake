# Every build replays the fuzz targets' kept findings, the inputs under
# tests/fuzz/regressions/TARGET/, with an ordinary main in place of libFuzzer: one test,
# fuzz_replay_TARGET, for each target with kept inputs. The replay programs are built either
# way, so that the targets keep compiling without clang. Meant for
# include(fuzz/replay.cmake) from tests/CMakeLists.txt; tests/fuzz/CMakeLists.txt builds the
# targets for fuzzing itself.
set(REPLAY_LIBS_pattern_fuzzer harness_patterns harness_flags)
set(REPLAY_LIBS_command_line_fuzzer harness_patterns harness_flags)
set(REPLAY_LIBS_run_report_fuzzer report_core)
set(REPLAY_LIBS_command_line_words_fuzzer platform_text)
foreach(target pattern_fuzzer command_line_fuzzer run_report_fuzzer command_line_words_fuzzer)
  add_executable(${target}_replay ${CMAKE_CURRENT_LIST_DIR}/${target}.cc
                                  ${CMAKE_CURRENT_LIST_DIR}/replay_main.cc)
  target_link_libraries(${target}_replay PRIVATE ${REPLAY_LIBS_${target}})
  target_include_directories(${target}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(kept ${CMAKE_CURRENT_LIST_DIR}/regressions/${target})
  file(GLOB inputs CONFIGURE_DEPENDS ${kept}/*)
  if(inputs)
    add_test(NAME fuzz_replay_${target} COMMAND ${target}_replay ${kept})
  endif()
endforeach()
