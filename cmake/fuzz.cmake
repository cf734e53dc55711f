# Fuzz targets (fuzz/): "base" (the frame walk and rewrite), "marea" (the
# MAREA.DAT scan), "log" (the echo tag log reader), "undo" (the undo
# file read back and put back into a base) and "msg" (the walk of a *.MSG
# area, its dry run and its undo).
#
# With VELORUND_TESTS each target is also built with a plain replay main()
# (fuzz-replay-<target>) and registered as a test that replays
# fuzz/corpus/<target>, so any build of the test suite, the sanitizer one
# included, runs the corpus. With VELORUND_FUZZ (clang) the libFuzzer
# executables fuzz-<target> are built as well, each with a CTest test
# fuzz_run.<target> (label fuzz) that runs it for a bounded time
# (cmake/fuzz_run.cmake): `cmake --workflow --preset fuzz` builds and runs
# them all, as many at once as CTest runs tests.
#
# This list is the one place the targets are named; the builds, the tests
# and CI take them from here.
set(VELORUND_FUZZ_TARGETS base marea log undo msg)
set(VELORUND_FUZZ_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)

if(VELORUND_TESTS)
  add_executable(velorund-fuzz-seeds fuzz/make_seeds.cc)
  target_link_libraries(velorund-fuzz-seeds PRIVATE velorund_testing)
  target_include_directories(velorund-fuzz-seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  foreach(target IN LISTS VELORUND_FUZZ_TARGETS)
    add_executable(fuzz-replay-${target} fuzz/${target}_target.cc fuzz/replay_main.cc)
    target_link_libraries(fuzz-replay-${target} PRIVATE velorund_core velorund_testing)
    target_include_directories(fuzz-replay-${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(VELORUND_TESTS_RUNNABLE)
      add_test(NAME fuzz_replay.${target}
               COMMAND fuzz-replay-${target} ${VELORUND_FUZZ_CORPUS}/${target})
      set_tests_properties(fuzz_replay.${target} PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endif()

if(VELORUND_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELORUND_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  # Coverage instrumentation for the code under test, without libFuzzer's main.
  target_compile_options(velorund_core PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(velorund_testing PRIVATE -fsanitize=fuzzer-no-link)
  foreach(target IN LISTS VELORUND_FUZZ_TARGETS)
    add_executable(fuzz-${target} fuzz/${target}_target.cc)
    target_compile_options(fuzz-${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz-${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz-${target} PRIVATE velorund_core velorund_testing)
    target_include_directories(fuzz-${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()

  # The bounded runs: new inputs in fuzz-runs/, failing ones in findings/.
  enable_testing()
  foreach(target IN LISTS VELORUND_FUZZ_TARGETS)
    add_test(NAME fuzz_run.${target}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:fuzz-${target}> -DTARGET=${target}
                     -DCORPUS=${VELORUND_FUZZ_CORPUS}/${target}
                     -DRUN_DIR=${CMAKE_CURRENT_BINARY_DIR}/fuzz-runs
                     -DFINDINGS=${CMAKE_CURRENT_BINARY_DIR}/findings
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/fuzz_run.cmake)
    set_tests_properties(fuzz_run.${target} PROPERTIES LABELS fuzz)
  endforeach()
endif()
