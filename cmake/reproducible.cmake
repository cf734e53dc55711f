# Reproducible builds: the same commit built in another directory, at
# another time, gives the same program and the same packages byte for byte.
#
# VELORUND_SOURCE_DATE_EPOCH (seconds since 1970, UTC) stands for "when":
# the manual page's date, the changelog's and every time stamp in the
# packages come from it. It is SOURCE_DATE_EPOCH from the environment when
# set; else the time of the last commit, in a git checkout; else the time
# of CMakeLists.txt, which in a source release (git archive) is that of the
# commit it was made from. It is taken when the build is configured.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(VELORUND_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(VELORUND_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                    OUTPUT_VARIABLE VELORUND_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status
                    ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(VELORUND_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(VELORUND_SOURCE_DATE_EPOCH STREQUAL "")
    file(TIMESTAMP "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt" VELORUND_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT VELORUND_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not "
                      "'${VELORUND_SOURCE_DATE_EPOCH}'")
endif()
message(STATUS "Release date (SOURCE_DATE_EPOCH): ${VELORUND_SOURCE_DATE_EPOCH}")

# No build path in what the compiler writes (__FILE__, debug information):
# the source and build directories both become ".". The build directory's
# map comes last, so it wins where the build tree is inside the source tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${CMAKE_CURRENT_BINARY_DIR}=.")
endif()
