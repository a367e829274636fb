# A Windows program's own resources: the version resource (product, description, version
# from the project's VERSION) and the application manifest, src/entry/resources.rc.in and
# src/entry/program.manifest. windres runs as a command of its own, so that the compile
# options of the C++ sources never reach it.
function(tarn_add_windows_resources target description)
  set(TARN_RC_NAME ${target})
  set(TARN_RC_DESCRIPTION "${description}")
  set(TARN_RC_MANIFEST ${PROJECT_SOURCE_DIR}/src/entry/program.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
  configure_file(${PROJECT_SOURCE_DIR}/src/entry/resources.rc.in ${rc} @ONLY)
  add_custom_command(OUTPUT ${object}
                     COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${rc} -o ${object}
                     DEPENDS ${rc} ${TARN_RC_MANIFEST}
                     VERBATIM)
  target_sources(${target} PRIVATE ${object})
endfunction()
