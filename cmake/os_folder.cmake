# The one place that picks the operating system's folder, src/platform/<folder>/ (with
# src/report/<folder>/), for the system the build targets. Every other CMake file asks
# TARN_OS_FOLDER, never the system itself. A system without a folder stops the configure
# here: the Linux folder's code would build for it only in part (on_exit, malloc_trim,
# tgkill, /proc/self/task, REG_RIP, ELF link flags) and fail far from the cause.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TARN_OS_FOLDER linux)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TARN_OS_FOLDER windows)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" tarn_missing_folder)
  message(FATAL_ERROR
    "no OS folder for ${CMAKE_SYSTEM_NAME}: src/platform/${tarn_missing_folder}/ does not "
    "exist (an OS folder supplies what src/platform/README.md lists; Linux and Windows "
    "have one)")
endif()
