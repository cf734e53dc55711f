# Cross builds: how their test programs are run on this machine, and where
# GoogleTest comes from.
#
# Windows builds (mingw-w64 toolchains in cmake/toolchains/) run under wine
# through a wrapper in the build tree, which keeps the wine prefix there and
# wine quiet and headless. A 32-bit Windows build needs 32-bit wine, which
# needs a kernel that runs 32-bit x86 programs; where it cannot run, the
# suite is built but not run, and a placeholder test says so.
#
# GoogleTest: with VELORUND_GTEST_SOURCE_DIR (Debian's /usr/src/googletest)
# it is built from source with the project's own compiler and library, as
# cross builds and libc++ builds need; otherwise the installed one is used.
set(VELORUND_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build with the project")
set(VELORUND_TESTS_RUNNABLE ON)
set(VELORUND_TESTS_NOT_RUN_REASON "")

if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELORUND_WINE NAMES wine wine64)
  set(VELORUND_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  if(NOT VELORUND_WINE)
    set(VELORUND_TESTS_RUNNABLE OFF)
    set(VELORUND_TESTS_NOT_RUN_REASON "wine is not installed (apt-get install wine)")
  else()
    configure_file(cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # Can wine start a 32-bit program here? Try its 32-bit loader.
      find_program(VELORUND_WINE32_LOADER wine PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine
                   NO_DEFAULT_PATH)
      set(wine32_works OFF)
      if(VELORUND_WINE32_LOADER)
        execute_process(COMMAND ${VELORUND_WINE32_LOADER} --version RESULT_VARIABLE status
                        OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
          set(wine32_works ON)
        endif()
      endif()
      if(NOT wine32_works)
        set(VELORUND_TESTS_RUNNABLE OFF)
        set(VELORUND_TESTS_NOT_RUN_REASON
            "32-bit wine cannot run on this machine (Debian's wine32 is missing or the kernel runs no 32-bit x86 programs)")
        unset(CMAKE_CROSSCOMPILING_EMULATOR)
      endif()
    endif()
  endif()
endif()
