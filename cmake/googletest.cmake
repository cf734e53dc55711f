# GoogleTest for the test suite (VELORUND_TESTS). VELORUND_GTEST says where
# it comes from:
#
#   installed  the installed one (find_package(GTest); Debian and Ubuntu:
#              libgtest-dev), built with the system's compiler and standard
#              library. The default.
#   source     built with the project, by its own compiler and with its own
#              flags and standard library, from the sources in
#              VELORUND_GTEST_SOURCE_DIR, as the cross builds need.
#   auto       the installed one where a test program built as this build
#              builds links with it (a GoogleTest built for libc++, as on
#              macOS and FreeBSD, in a libc++ build), else the sources, as
#              the libcxx preset needs on Debian, whose GoogleTest is built
#              for libstdc++.
#
# VELORUND_GTEST_SOURCE_DIR is the one place the sources' path is written:
# Debian's googletest package puts them in /usr/src/googletest.
set(VELORUND_GTEST installed CACHE STRING "Where GoogleTest comes from: installed, source or auto")
set_property(CACHE VELORUND_GTEST PROPERTY STRINGS installed source auto)
set(VELORUND_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with the project when VELORUND_GTEST is source or auto")

set(gtest_from_source OFF)
if(VELORUND_GTEST STREQUAL "installed")
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "The test suite (VELORUND_TESTS) needs GoogleTest, which was not found: "
                        "install it (Debian and Ubuntu: apt-get install libgtest-dev) or "
                        "configure with -DVELORUND_TESTS=OFF.")
  endif()
elseif(VELORUND_GTEST STREQUAL "source")
  set(gtest_from_source ON)
elseif(VELORUND_GTEST STREQUAL "auto")
  # Does a test program built with this build's compiler, flags and
  # standard library link with the installed GoogleTest? The check program
  # passes std::string across the library's interface, so a GoogleTest built
  # for another standard library does not link. Its files are looked up
  # without find_package(GTest), whose targets would clash with the ones
  # the sources define.
  find_path(gtest_include gtest/gtest.h NO_CACHE)
  find_library(gtest_library gtest NO_CACHE)
  find_library(gtest_main_library gtest_main NO_CACHE)
  set(gtest_links OFF)
  set(gtest_installed "")
  if(gtest_include AND gtest_library AND gtest_main_library)
    set(gtest_installed "the installed one (${gtest_library})")
    find_package(Threads REQUIRED)
    try_compile(gtest_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/gtest_check.cc NO_CACHE
                CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${gtest_include}
                LINK_LIBRARIES ${gtest_main_library} ${gtest_library} Threads::Threads
                CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
                OUTPUT_VARIABLE gtest_check_log)
    file(WRITE ${CMAKE_BINARY_DIR}/gtest-check.log "${gtest_check_log}")
  endif()
  if(gtest_links)
    message(STATUS "GoogleTest: ${gtest_installed}, which links with this build")
    find_package(GTest REQUIRED)
  else()
    if(gtest_installed)
      set(why "${gtest_installed} does not link with this build (${CMAKE_BINARY_DIR}/gtest-check.log)")
    else()
      set(why "none is installed")
    endif()
    message(STATUS "GoogleTest: ${why}; built from ${VELORUND_GTEST_SOURCE_DIR}")
    set(gtest_from_source ON)
  endif()
else()
  message(FATAL_ERROR "VELORUND_GTEST is ${VELORUND_GTEST}; it must be installed, source or auto")
endif()

if(gtest_from_source)
  if(NOT EXISTS ${VELORUND_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "This build builds GoogleTest from its sources, which are not in "
                        "VELORUND_GTEST_SOURCE_DIR (${VELORUND_GTEST_SOURCE_DIR}): install them "
                        "(Debian and Ubuntu: apt-get install googletest) or configure with "
                        "-DVELORUND_GTEST_SOURCE_DIR=DIR.")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELORUND_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
endif()
