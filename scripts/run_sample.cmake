# Copies the bundled sample BBS to a scratch directory (so the repository's
# files never change) and runs velorund there, as a sysop would after a toss.
file(REMOVE_RECURSE "${SCRATCH_DIR}")
file(COPY "${SAMPLE_DIR}/" DESTINATION "${SCRATCH_DIR}")
message("Running velorund echotoss.log in ${SCRATCH_DIR}")
execute_process(COMMAND "${VELORUND}" echotoss.log
                WORKING_DIRECTORY "${SCRATCH_DIR}"
                RESULT_VARIABLE status)
message("velorund exit status: ${status}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velorund failed on the sample")
endif()
