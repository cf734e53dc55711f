# One bounded libFuzzer run, the CTest test fuzz_run.<target> of a fuzz
# build (cmake/fuzz.cmake):
#
#   cmake -DPROGRAM=fuzz-TARGET -DTARGET=TARGET -DCORPUS=DIR -DRUN_DIR=DIR
#         -DFINDINGS=DIR -P cmake/fuzz_run.cmake
#
# runs PROGRAM for FUZZ_SECONDS (from the environment; 60 when unset) from
# the committed corpus CORPUS, which it only reads. New inputs go to
# RUN_DIR/corpus-TARGET, emptied first, so the committed corpus does not
# grow; libFuzzer's output goes to RUN_DIR/TARGET.log. A crash, a broken
# invariant or a hang (-timeout) leaves its input in FINDINGS as
# TARGET-crash-..., TARGET-timeout-... and so on, prints the end of the log
# and fails; else it prints libFuzzer's final statistics.
foreach(variable PROGRAM TARGET CORPUS RUN_DIR FINDINGS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "fuzz_run.cmake needs -D${variable}=...")
  endif()
endforeach()

set(seconds "$ENV{FUZZ_SECONDS}")
if(seconds STREQUAL "")
  set(seconds 60)
elseif(NOT seconds MATCHES "^[0-9]+$")
  message(FATAL_ERROR "FUZZ_SECONDS must be a number of seconds, not '${seconds}'")
endif()

set(new_inputs ${RUN_DIR}/corpus-${TARGET})
set(log ${RUN_DIR}/${TARGET}.log)
file(REMOVE_RECURSE ${new_inputs})
file(MAKE_DIRECTORY ${new_inputs} ${FINDINGS})
message("fuzz-${TARGET} for ${seconds} s")
# libFuzzer stops itself after FUZZ_SECONDS and -timeout catches a hanging
# input; this limit is only a guard against libFuzzer itself not ending.
math(EXPR limit "${seconds} + 300")
execute_process(
  COMMAND ${PROGRAM} -max_total_time=${seconds} -max_len=65536 -timeout=10
          -print_final_stats=1 -artifact_prefix=${FINDINGS}/${TARGET}- ${new_inputs} ${CORPUS}
  OUTPUT_FILE ${log}
  ERROR_FILE ${log}
  RESULT_VARIABLE status
  TIMEOUT ${limit})

# Printed with tail and grep (a fuzz build is a POSIX one): libFuzzer's
# output is not made of CMake list elements.
if(NOT status STREQUAL "0")
  execute_process(COMMAND tail -n 60 ${log})
  file(GLOB findings RELATIVE ${FINDINGS} ${FINDINGS}/${TARGET}-*)
  list(SORT findings)
  list(POP_FRONT findings finding)
  message(FATAL_ERROR "fuzz-${TARGET} found a failing input (status ${status}): ${finding}")
endif()
execute_process(COMMAND grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)"
                        ${log})
