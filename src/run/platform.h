// The few facts of the process that differ between platforms: what becomes
// of the run status on exit, how the report's stream is set up, and whether
// a stream goes to a terminal, and how wide it is. One
// implementation file per platform (platform_posix.cc, platform_windows.cc),
// chosen by the build.
#ifndef VELORUND_RUN_PLATFORM_H_
#define VELORUND_RUN_PLATFORM_H_

#include <cstddef>
#include <cstdio>

namespace velorund {

// Sets up `report` (standard output) for the report: text with the
// platform's own line ends.
void prepare_report_stream(std::FILE* report);

// Sets up the process for a run: where the system would end it for
// writing a file past the size limit the user set (ulimit -f), the write
// fails instead, so that the run can say which file it could not write.
void prepare_process();

// The process exit code for run status `status` (0 or negative): the
// system's errorlevel or exit status that a batch file sees.
int process_exit_code(int status);

// True when `stream` goes to a terminal (on Windows, a console) that a
// person may be watching.
bool is_terminal(std::FILE* stream);

// True when `stream` goes to a pipe (or a socket): to another program,
// such as a pager, that may be drawing on the same screen.
bool is_pipe(std::FILE* stream);

// The columns of the terminal `stream` goes to; 80 when it cannot tell.
size_t terminal_width(std::FILE* stream);

// The most files the process may have open at once; 0 when the system
// sets no such limit.
size_t open_files_allowed();

}  // namespace velorund

#endif  // VELORUND_RUN_PLATFORM_H_
