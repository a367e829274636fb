# The documents' checks, label "docs" (the normal build's suite alone: a sanitizer build has no
# allocation samples to show): the rules that keep the documents true
# (check_documents.sh), and the outputs of a real run opened in the viewers that
# docs/outputs.md shows (open_outputs.mjs). Meant for include(docs/docs.cmake) from
# tests/CMakeLists.txt, after platform/programs.cmake (NODE_EXECUTABLE, NPM_EXECUTABLE).

add_executable(lock_waits ${CMAKE_CURRENT_LIST_DIR}/lock_waits_main.cc)
target_link_libraries(lock_waits PRIVATE platform)

get_filename_component(DOCS_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
# Fixture "docs_tools": the link checker, speedscope and the browser driver, installed once
# from tests/docs/package-lock.json.
add_test(NAME docs_tools_install
         COMMAND ${CMAKE_COMMAND} -DNODE=${NODE_EXECUTABLE} -DNPM=${NPM_EXECUTABLE}
                 -DDIR=${DOCS_TOOLS_DIR} -DMARKER=speedscope
                 -P ${PROJECT_SOURCE_DIR}/tests/platform/install_pprof_reader.cmake)
set_tests_properties(docs_tools_install PROPERTIES FIXTURES_SETUP docs_tools LABELS docs)

add_test(NAME docs_rules
         COMMAND ${DOCS_TOOLS_DIR}/check_documents.sh $<TARGET_FILE:tests> $<TARGET_FILE:run-report>)
set_tests_properties(docs_rules PROPERTIES FIXTURES_REQUIRED docs_tools LABELS docs)

add_test(NAME docs_outputs_in_viewers
         COMMAND ${NODE_EXECUTABLE} ${DOCS_TOOLS_DIR}/open_outputs.mjs
                 --tests $<TARGET_FILE:tests> --lock-waits $<TARGET_FILE:lock_waits>)
# Chromium, a run busy for a CPU-second and speedscope's imports, on a loaded machine.
set_tests_properties(docs_outputs_in_viewers PROPERTIES FIXTURES_REQUIRED docs_tools LABELS docs
                                                       TIMEOUT 600)
