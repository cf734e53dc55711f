# Renders the manual page PAGE as plain text in OUTPUT for the Windows
# package: groff's ASCII output without bold, underline or overstrike, and
# CR LF line ends, as Windows text files have.
# Run as: cmake -DGROFF=... -DPAGE=... -DOUTPUT=... -P manual_text.cmake
execute_process(COMMAND "${GROFF}" -t -man -Tascii -P-c -P-b -P-o -P-u "${PAGE}"
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
