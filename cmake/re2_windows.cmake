# RE2 for the Windows build: Debian's source of the native build's version, fetched and
# completed by scripts/setup-windows.sh, compiled once into this build tree by its own CMake
# with the same toolchain and reused by every later build.
include(ExternalProject)

set(TARN_RE2_SOURCE "${CMAKE_BINARY_DIR}/re2-src" CACHE PATH
    "RE2 source tree with its generated tables (scripts/setup-windows.sh makes it)")
if(NOT EXISTS "${TARN_RE2_SOURCE}/re2/unicode_groups.cc")
  message(FATAL_ERROR "No RE2 source with generated tables in ${TARN_RE2_SOURCE}: "
                      "run scripts/setup-windows.sh first")
endif()

set(re2_prefix "${CMAKE_BINARY_DIR}/re2-install")
ExternalProject_Add(re2_build
  SOURCE_DIR "${TARN_RE2_SOURCE}"
  BINARY_DIR "${CMAKE_BINARY_DIR}/re2-build"
  INSTALL_DIR "${re2_prefix}"
  CMAKE_ARGS
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF
    -DRE2_BUILD_TESTING=OFF
    # As the program's own objects (the root CMakeLists.txt): RE2's checks hold __FILE__.
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=${TARN_RE2_SOURCE}=re2 -ffile-prefix-map=${CMAKE_BINARY_DIR}/re2-build=re2-build"
  CMAKE_CACHE_ARGS
    "-DCMAKE_CXX_ARCHIVE_CREATE:STRING=${CMAKE_CXX_ARCHIVE_CREATE}"
    "-DCMAKE_CXX_ARCHIVE_APPEND:STRING=${CMAKE_CXX_ARCHIVE_APPEND}"
    "-DCMAKE_CXX_ARCHIVE_FINISH:STRING=${CMAKE_CXX_ARCHIVE_FINISH}"
  BUILD_BYPRODUCTS "${re2_prefix}/lib/libre2.a"
  UPDATE_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The include directory must exist when the imported target is defined.
file(MAKE_DIRECTORY "${re2_prefix}/include")
add_library(re2::re2 STATIC IMPORTED GLOBAL)
set_target_properties(re2::re2 PROPERTIES
  IMPORTED_LOCATION "${re2_prefix}/lib/libre2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${re2_prefix}/include"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
add_dependencies(re2::re2 re2_build)
