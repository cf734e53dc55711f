# Copies the bundled sample BBS to a scratch directory (so the repository's
# files never change) and runs velorund there, as a sysop would after a toss;
# then says where the manual page MANUAL_PAGE, built beside it, is.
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
if(NOT EXISTS "${MANUAL_PAGE}")
  message(FATAL_ERROR "The manual page ${MANUAL_PAGE} was not built")
endif()
message("The manual page: man -l ${MANUAL_PAGE}")
