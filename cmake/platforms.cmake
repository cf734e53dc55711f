# Cross builds: how their test programs are run on this machine. Where
# GoogleTest comes from: cmake/googletest.cmake.
#
# Windows builds (mingw-w64 toolchains in cmake/toolchains/) run under wine
# through a wrapper in the build tree (cmake/wine-run.sh.in), which keeps the
# wine prefix there, keeps wine quiet and headless, and starts wine's own
# loader for the build's word size: the 64-bit loader (Debian's
# /usr/lib/wine/wine64) for a 64-bit build, whatever else is installed, and
# the 32-bit loader (/usr/lib/wine/wine, Debian's wine32:i386) for a 32-bit
# one. The 32-bit suite runs only where a 32-bit Windows program really
# starts: configuring builds cmake/wine32_probe.cc and starts it. Where it
# does not start (no wine32, or a kernel that runs no 32-bit x86 programs),
# the suite is built but not run: a skipped test named suite_not_run says
# why, and so does tests-not-run.txt in the build tree.
#
# VELORUND_ASSUME_NO_32BIT=1 in the environment of a configure takes that
# branch on a machine that does run 32-bit programs, to check it.
set(VELORUND_TESTS_RUNNABLE ON)
set(VELORUND_TESTS_NOT_RUN_REASON "")

if(CMAKE_CROSSCOMPILING AND WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(VELORUND_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(wine_run ${CMAKE_BINARY_DIR}/wine-run)
  # Looked up again at each configure, so that installing or removing wine
  # takes effect; -DVELORUND_WINE64=... or -DVELORUND_WINE32=... names a
  # loader elsewhere. Debian puts both loaders in one directory.
  set(wine_lib_dir /usr/lib/wine)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    find_program(VELORUND_WINE64 NAMES wine64 HINTS ${wine_lib_dir} /usr/lib64/wine NO_CACHE)
    set(VELORUND_WINE_LOADER ${VELORUND_WINE64})
    set(missing "wine's 64-bit loader (wine64) is not installed (Debian: apt-get install wine wine64)")
  else()
    find_program(VELORUND_WINE32 NAMES wine PATHS ${wine_lib_dir} /usr/lib/i386-linux-gnu/wine
                 NO_DEFAULT_PATH NO_CACHE)
    set(VELORUND_WINE_LOADER ${VELORUND_WINE32})
    string(CONCAT missing "wine's 32-bit loader is not installed (Debian: dpkg --add-architecture "
                  "i386, apt-get update, apt-get install wine32:i386)")
  endif()

  if("$ENV{VELORUND_ASSUME_NO_32BIT}" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(CONCAT VELORUND_TESTS_NOT_RUN_REASON
           "VELORUND_ASSUME_NO_32BIT is set, so this configure acts as on a machine whose kernel "
           "runs no 32-bit x86 programs")
  elseif(NOT VELORUND_WINE_LOADER OR NOT EXISTS ${VELORUND_WINE_LOADER})
    set(VELORUND_TESTS_NOT_RUN_REASON ${missing})
  else()
    # The loader starts the wineserver beside it; wine-run starts it first.
    get_filename_component(wine_dir ${VELORUND_WINE_LOADER} DIRECTORY)
    set(VELORUND_WINESERVER ${wine_dir}/wineserver)
    configure_file(cmake/wine-run.sh.in ${wine_run} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # Does a 32-bit Windows program start here? That the loader starts is
      # not enough: start one, under wine-run as the suite will be, and see
      # its line and its exit status.
      set(probe_dir ${CMAKE_BINARY_DIR}/wine32-probe)
      try_compile(probe_built ${probe_dir}/build ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine32_probe.cc
                  COPY_FILE ${probe_dir}/wine32-probe.exe OUTPUT_VARIABLE probe_log)
      if(NOT probe_built)
        message(FATAL_ERROR "The 32-bit wine check program did not build:\n${probe_log}")
      endif()
      execute_process(COMMAND ${wine_run} ${probe_dir}/wine32-probe.exe TIMEOUT 300
                      RESULT_VARIABLE probe_status OUTPUT_VARIABLE probe_out ERROR_VARIABLE probe_err)
      if(NOT probe_status STREQUAL "0" OR NOT probe_out MATCHES "velorund 32-bit probe started")
        # The last line wine or the shell wrote says what went wrong, as
        # "Exec format error" where the kernel runs no 32-bit x86 programs.
        string(STRIP "${probe_err}" probe_err)
        string(REGEX REPLACE ".*\n" "" probe_err "${probe_err}")
        if(probe_err STREQUAL "")
          set(probe_err "no error output")
        endif()
        string(CONCAT VELORUND_TESTS_NOT_RUN_REASON
               "32-bit wine (${VELORUND_WINE32}) did not start a 32-bit Windows program here "
               "(status ${probe_status}: ${probe_err}); the kernel may run no 32-bit x86 programs")
      endif()
    endif()
  endif()

  if(NOT VELORUND_TESTS_NOT_RUN_REASON STREQUAL "")
    set(VELORUND_TESTS_RUNNABLE OFF)
    message(STATUS "velorund_tests will be built but not run: ${VELORUND_TESTS_NOT_RUN_REASON}")
    file(WRITE ${CMAKE_BINARY_DIR}/tests-not-run.txt "${VELORUND_TESTS_NOT_RUN_REASON}\n")
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})
    message(STATUS "velorund_tests run under wine: ${VELORUND_WINE_LOADER}")
    file(REMOVE ${CMAKE_BINARY_DIR}/tests-not-run.txt)
  endif()
endif()
